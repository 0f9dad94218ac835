// Shows each pop-up kind on the display and saves pictures of them into the folder named on
// the command line: one PNG per pop-up (drawn by the widget itself) and one of the screen.
#include "NoticeFixture.h"
#include "bridge/JsChannel.h"
#include "notify/NotifyManager.h"
#include "notify/NotifyWindow.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

namespace {
// Waits by running a nested event loop instead of sleeping, so the pop-ups' timers, animations and
// painting go on during the wait.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(const QPixmap &picture, const QDir &dir, const QString &name)
{
    // The name gets its ".png" here, and QPixmap::save picks the format from that suffix.
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    const bool ok = picture.save(path);
    QTextStream(stdout) << (ok ? "saved " : "could not save ") << path << '\n';
    return ok;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: notify_gallery OUTPUT_FOLDER\n";
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself with any missing parents, and succeeds when it already exists.
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;

    JsChannel js;
    NotifyManager manager;
    // The text needs "status" 1: policy() calls value() on an optional, which throws when the text
    // gives no policy.
    manager.setNoticePolicy(&js, policy(R"({"status":1,"stayTime":120})"));

    struct Shot
    {
        QString name;
        NotifyData data;
    };
    const QList<Shot> rounds[] = {
            {{QStringLiteral("kind0-task"),
              popupNotice(0, QStringLiteral("完成季度报告"), QStringLiteral("今天下班前提交给部门经理"))},
             {QStringLiteral("kind1-reminder"),
              popupNotice(1, QStringLiteral("「产品周会」三楼会议室"), QStringLiteral("产品周会"),
                          QStringLiteral("15分钟"), QStringLiteral("10:00 - 11:00 三楼会议室"))},
             {QStringLiteral("kind2-invitation"),
              popupNotice(2, QStringLiteral("张伟邀请你参加"), QStringLiteral("需求评审"), QString(),
                          QStringLiteral("周四 14:00 - 15:30"))}},
            {{QStringLiteral("kind5-other"),
              popupNotice(5, QStringLiteral("系统通知"), QStringLiteral("服务将于今晚维护"))},
             {QStringLiteral("kind0-long-title"),
              popupNotice(0, QString(QStringLiteral("整理并归档上一季度所有客户合同与发票")).repeated(3),
                          QStringLiteral("这是一段很长的任务说明文字，超出宽度的部分以省略号结尾，不会换行显示"))}},
    };

    bool ok = true;
    int round = 0;
    for (const QList<Shot> &shots : rounds) {
        for (const Shot &shot : shots)
            manager.addNotice(shot.data);
        pause(1200); // fade-in and slides are over
        const QList<NotifyWindow *> &visible = manager.visiblePopups();
        // The new pop-ups are taken from the end of the list. With round one's three still
        // visible, round two's two sit at 5 - 2 + 0 = 3 and 4. Fewer visible pop-ups than shots
        // would make the index wrong.
        for (int i = 0; i < shots.size(); ++i)
            ok &= save(visible.at(visible.size() - shots.size() + i)->grab(), dir, shots.at(i).name);
        QScreen *screen = QGuiApplication::primaryScreen();
        // Window 0 means the whole screen, and the names count from screen-1. With &= a failed
        // save does not stop the later ones; it only turns the exit code to 1.
        ok &= save(screen->grabWindow(0), dir, QStringLiteral("screen-%1").arg(++round));
    }
    return ok ? 0 : 1;
}
