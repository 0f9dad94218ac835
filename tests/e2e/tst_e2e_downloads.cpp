// Files that pages offer: saved into the download folder under a plain, free name, and
// nothing under that name unless the file arrived whole.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "Tools.h"
#include "XWindows.h"

#include <QDir>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

class E2eDownloads : public QObject
{
    Q_OBJECT
private slots:
    void arrivesWhole_data();
    void arrivesWhole();
    void leavesNothing_data();
    void leavesNothing();
    void brokenOffIsNoLongerRunning();
    void pathInNameStaysInside();
};

namespace {

const int kDownloadMs = 30000;
const QString kTasksCsv = QStringLiteral("任务,截止\n整理第三季度项目周报,17:00\n审核新版客户合同,周四\n");
const QString kScheduleText = QStringLiteral("09:30 团队晨会\n14:00 产品评审\n");

// The client on the attachments page, saving into a folder that does not exist yet.
struct DownloadsClient : ClientUnderTest
{
    PageEvent page;

    QString folder() const { return home.path(QStringLiteral("文件/下载")); }

    bool start()
    {
        if (!startService())
            return false;
        home.writeSettings(QStringLiteral("DownloadSettings"), QStringLiteral("downloadPath"), folder());
        tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
        tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
        if (!startClient())
            return false;
        const auto attachments = openPage(mainPage, QStringLiteral("/attachments"));
        if (!attachments)
            return false;
        page = *attachments;
        return true;
    }

    bool click(const QString &selector)
    {
        return service.runCommand({{QStringLiteral("clientId"), page.clientId},
                                   {QStringLiteral("action"), QStringLiteral("click")},
                                   {QStringLiteral("selector"), selector}});
    }

    QStringList files() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The text of the balloon with that title, once one came.
    std::optional<QString> waitForBalloon(const QString &title, int seen = 0)
    {
        std::optional<QString> text;
        waitUntil(
                [&] {
                    int count = 0;
                    for (const NoticeLine &line : noticeLines(tarvik))
                        if (line.what == QLatin1String("balloon") && line.fields.value(QStringLiteral("title")) == title
                            && count++ == seen)
                            text = line.fields.value(QStringLiteral("text")).toString();
                    return text.has_value();
                },
                kDownloadMs);
        return text;
    }
};

QByteArray fetch(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    waitUntil([&] { return reply->isFinished(); }, kDownloadMs);
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read " + path.toUtf8() + ")");
}

// Every file below folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

void E2eDownloads::arrivesWhole_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("source"); // the path the file comes from; empty: built in the page
    QTest::addColumn<QString>("text"); // what a file built in the page holds
    QTest::addColumn<QStringList>("names"); // of the first and the second download

    QTest::newRow("attachment with a UTF-8 name") << "#file-report"
                                                  << "/attachments/files/report" << QString()
                                                  << QStringList {"第三季度项目周报.txt", "第三季度项目周报 (1).txt"};
    QTest::newRow("link with a download name")
            << "#file-minutes"
            << "/attachments/files/minutes" << QString() << QStringList {"会议纪要.csv", "会议纪要 (1).csv"};
    QTest::newRow("blob: export") << "#export-blob" << QString() << kTasksCsv
                                  << QStringList {"任务导出.csv", "任务导出 (1).csv"};
    QTest::newRow("data: export") << "#export-data" << QString() << kScheduleText
                                  << QStringList {"日程导出.txt", "日程导出 (1).txt"};
}

void E2eDownloads::arrivesWhole()
{
    QFETCH(QString, selector);
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(QStringList, names);

    DownloadsClient client;
    QVERIFY(client.start());
    const QByteArray expected = source.isEmpty() ? text.toUtf8() : fetch(client.service.url(source));
    QVERIFY(!expected.isEmpty());

    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(client.click(selector));
        const auto balloon = client.waitForBalloon(QStringLiteral("下载完成"), i);
        QVERIFY2(balloon, "no balloon says the download completed");
        QCOMPARE(*balloon, names.at(i));
        QStringList arrived = names.mid(0, i + 1);
        arrived.sort();
        QCOMPARE(client.files(), arrived);
        QCOMPARE(readFile(client.folder() + QLatin1Char('/') + names.at(i)), expected);
    }
}

void E2eDownloads::leavesNothing_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<bool>("cancel"); // by the user, in the downloads window
    QTest::addColumn<QString>("balloon");

    QTest::newRow("broken off half way") << "#file-broken" << false << "下载失败";
    QTest::newRow("cancelled") << "#file-large" << true << "下载已取消";
}

void E2eDownloads::leavesNothing()
{
    QFETCH(QString, selector);
    QFETCH(bool, cancel);
    QFETCH(QString, balloon);

    DownloadsClient client;
    QVERIFY(client.start());
    QVERIFY(client.click(selector));
    if (cancel) {
        // Running: only a partial file is there, under a name of its own.
        QVERIFY(waitUntil([&] { return client.files().size() == 1; }, kDownloadMs));
        QVERIFY2(client.files().constFirst().startsWith(QStringLiteral("项目资料合集.bin.part")),
                 qPrintable(client.files().join(' ')));
        QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+j")));
        const xwin::Window downloads = client.tarvik.waitForWindow(QStringLiteral("下载"), 15000);
        QVERIFY2(downloads != 0 && downloads != client.window, "no downloads window");
        QVERIFY(waitUntil([&] { return xwin::isViewable(downloads); }, 15000));
        QVERIFY(xwin::pressKeys(downloads, QStringLiteral("Delete")));
    }
    const auto text = client.waitForBalloon(balloon);
    QVERIFY2(text, "no balloon says what happened");
    QVERIFY2(text->startsWith(cancel ? QStringLiteral("项目资料合集.bin") : QStringLiteral("中断的附件.bin")),
             qPrintable(*text));
    // Whatever the engine still had in flight must not bring a file back.
    QTest::qWait(1000);
    QCOMPARE(client.files(), QStringList());
}

void E2eDownloads::brokenOffIsNoLongerRunning()
{
    DownloadsClient client;
    QVERIFY(client.start());
    QVERIFY(client.click(QStringLiteral("#file-broken")));
    QVERIFY2(client.waitForBalloon(QStringLiteral("下载失败")), "no balloon says the download failed");
    // The engine retries a transfer that broke off by itself for a few seconds; none of that
    // may leave a download behind that the client still counts as running.
    QTest::qWait(5000);
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+q")));
    QVERIFY2(client.tarvik.waitForExit(30000), "the quit asks about downloads running after the failed one");
    QCOMPARE(client.tarvik.exitCode(), 0);
}

void E2eDownloads::pathInNameStaysInside()
{
    DownloadsClient client;
    QVERIFY(client.start());
    const QByteArray expected = fetch(client.service.url(QStringLiteral("/attachments/files/tricky")));
    QVERIFY(client.click(QStringLiteral("#file-tricky")));
    const auto name = client.waitForBalloon(QStringLiteral("下载完成"));
    QVERIFY2(name, "no balloon says the download completed");
    // The server names "../../逃逸.txt": one plain file in the download folder, nothing above it.
    QVERIFY2(name->endsWith(QStringLiteral("逃逸.txt")) && !name->contains(QLatin1Char('/')), qPrintable(*name));
    QCOMPARE(client.files(), QStringList {*name});
    QCOMPARE(readFile(client.folder() + QLatin1Char('/') + *name), expected);
    QStringList escaped;
    for (const QString &path : filesBelow(client.home.path()))
        if (path.contains(QStringLiteral("逃逸")))
            escaped << path;
    QCOMPARE(escaped, QStringList {QStringLiteral("文件/下载/") + *name});
}

QTEST_GUILESS_MAIN(E2eDownloads)
#include "tst_e2e_downloads.moc"
