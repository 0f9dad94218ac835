// A burst of notices from the page object to pop-ups on the display.
//   bench_notify [COUNT]   (default 10000; needs a display)
// Latency: from the call of JsChannel::sendMsgFromHtml to the pop-up's show event (before
// its fade-in). The page call is made in-process, one per pass of the event loop, as page
// messages arrive from the web channel.
#include "AppSettings.h"
#include "JsChannel.h"
#include "NoticeCenter.h"
#include "NotifyManager.h"
#include "NotifyWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {
// One field of /proc/self/smaps_rollup, in KiB. Pss shares pages with other processes, so it
// moves when they start or stop; Private_Dirty is this process's own memory.
long rollupKiB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int livePopups()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<NotifyWindow *>(w) != nullptr;
    return n;
}

// Notes when each pop-up is shown and how many exist at that moment.
class ShowWatch : public QObject
{
public:
    QElapsedTimer clock;
    qint64 shownAt = -1;
    int peakAlive = 0;
    int shows = 0;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<NotifyWindow *>(watched)) {
            shownAt = clock.nsecsElapsed();
            ++shows;
            peakAlive = std::max(peakAlive, livePopups());
        }
        return false;
    }
};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTextStream out(stdout);

    AppSettings settings;
    setAppSettings(&settings);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":AppIcon.ico")));
    tray.show();
    JsChannel js;
    NotifyManager manager;
    manager.setNoticePolicy(&js, QJsonDocument::fromJson(R"({"status":1,"stayTime":2,"busicTypes":[2],
        "noticeInfo":[{"targetType":0,"busicType":2,"key":["task"]}]})").object());
    NoticeCenter center(&tray, &js, &manager);
    center.setSoundSource(QUrl(QStringLiteral("qrc:/notice.mp3")));
    QObject::connect(&js, &JsChannel::recvMsgFromHtml, &center, &NoticeCenter::handleWebNoticeMsg);

    ShowWatch watch;
    app.installEventFilter(&watch);
    watch.clock.start();

    auto noticeText = [](int i) {
        return QStringLiteral(R"({"title":"任务 %1","content":"请在今天完成","format":"remind#task",)"
                              R"("extras":{"busicType":2,"busicId":"b%1","notifyId":"n%1"}})").arg(i);
    };

    // Warm-up: fonts, style, the media pipeline.
    for (int i = 0; i < 5; ++i)
        js.sendMsgFromHtml(noticeText(-i));
    settle(4500);
    const long pssBefore = rollupKiB("Pss");
    const long privateBefore = rollupKiB("Private_Dirty");
    watch.peakAlive = 0;
    watch.shows = 0;

    std::vector<double> latencyUs;
    latencyUs.reserve(count);
    int missed = 0;
    int sent = 0;
    QElapsedTimer burst;
    QEventLoop loop;
    QTimer pump; // one notice per pass of the event loop, as page messages arrive
    pump.setInterval(0);
    QObject::connect(&pump, &QTimer::timeout, [&] {
        if (sent == count) {
            pump.stop();
            loop.quit();
            return;
        }
        const QString text = noticeText(sent++);
        watch.shownAt = -1;
        const qint64 start = watch.clock.nsecsElapsed();
        js.sendMsgFromHtml(text);
        if (watch.shownAt < 0)
            ++missed;
        else
            latencyUs.push_back((watch.shownAt - start) / 1000.0);
    });
    burst.start();
    pump.start();
    loop.exec();
    const double burstSeconds = burst.nsecsElapsed() / 1e9;

    settle(4500);
    const int aliveAfter = livePopups();
    const long pssAfter = rollupKiB("Pss");
    const long privateAfter = rollupKiB("Private_Dirty");

    std::sort(latencyUs.begin(), latencyUs.end());
    auto percentile = [&](double p) {
        return latencyUs.empty() ? 0.0 : latencyUs[std::min(latencyUs.size() - 1, size_t(p * latencyUs.size()))];
    };
    out << "notices: " << count << ", pop-ups shown: " << watch.shows << ", not shown: " << missed << '\n';
    out << "latency sendMsgFromHtml -> shown: median " << percentile(0.5) << " us, p99 " << percentile(0.99)
        << " us, max " << (latencyUs.empty() ? 0.0 : latencyUs.back()) << " us\n";
    out << "throughput: " << qRound(count / burstSeconds) << " notices/s (" << burstSeconds << " s)\n";
    out << "most pop-ups alive at once: " << watch.peakAlive << " (limit " << manager.maxVisible() << ")\n";
    out << "pop-ups alive after the burst settled: " << aliveAfter << '\n';
    out << "PSS before burst: " << pssBefore << " KiB, after pop-ups gone: " << pssAfter << " KiB (delta "
        << (pssAfter - pssBefore) << " KiB)\n";
    out << "Private_Dirty before: " << privateBefore << " KiB, after: " << privateAfter << " KiB (delta "
        << (privateAfter - privateBefore) << " KiB)\n";
    setAppSettings(nullptr);
    return watch.peakAlive <= manager.maxVisible() && missed == 0 ? 0 : 1;
}
