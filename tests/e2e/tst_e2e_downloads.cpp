// Files that pages offer: saved into the download folder under a plain, free name, and
// nothing under that name unless the file arrived whole.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "Tools.h"
#include "XWindows.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <unistd.h>

class E2eDownloads : public QObject
{
    Q_OBJECT
private slots:
    void arrivesWhole_data();
    void arrivesWhole();
    void leavesNothing_data();
    void leavesNothing();
    void brokenOffIsNoLongerRunning();
    void retriedArrivesWholeAndTheListOutlivesARestart();
    void pathInNameStaysInside();
    void savedFromTheViewMenu_data();
    void savedFromTheViewMenu();
    void fromAnotherWindow_data();
    void fromAnotherWindow();
    void fullDiskLeavesNothing();
    void quitAsksWhileRunning_data();
    void quitAsksWhileRunning();
};

namespace {

const int kDownloadMs = 30000;
// This text and the one below are compared byte for byte with the saved files, so they must equal
// what the page builds, line ends included.
const QString kTasksCsv = QStringLiteral("任务,截止\n整理第三季度项目周报,17:00\n审核新版客户合同,周四\n");
const QString kScheduleText = QStringLiteral("09:30 团队晨会\n14:00 产品评审\n");

// The client on the attachments page, saving into a folder that does not exist yet.
struct DownloadsClient : ClientUnderTest
{
    // Set as the last step of start(); its client id directs the clicks to the attachments page
    // and not to the main page.
    PageEvent page;

    // Inside the test's own home, so that a search of that home also covers the folders above this
    // one.
    QString folder() const { return home.path(QStringLiteral("文件/下载")); }

    bool start()
    {
        if (!startService())
            return false;
        home.writeSettings(QStringLiteral("DownloadSettings"), QStringLiteral("downloadPath"), folder());
        tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"),
                      QStringLiteral("tarvik.notice.info=true\ntarvik.download.info=true"));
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

    // Right-clicks the window at point, waits for the menu and picks an entry with keys (the
    // menu grabs the keyboard), then Return.
    bool pickFromMenuAt(const QPoint &point, const QStringList &keys)
    {
        const auto viewable = [&] { return xwin::viewableWindowsOf(tarvik.pid()).size(); };
        const int before = viewable();
        if (!xwin::click(window, point, 3) || !waitUntil([&] { return viewable() > before; }, 10000, 100))
            return false;
        const QStringList args {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")};
        return runTool(QStringLiteral("xdotool"), args + keys + QStringList {QStringLiteral("Return")}).ok();
    }

    // Right-clicks the element as the mouse would and picks the entry of the view's menu that
    // is ups steps from its end (Up from no selection goes to the last entry).
    bool pickFromViewMenu(const QString &selector, int ups)
    {
        const auto centre = elementCentre(page, selector);
        QStringList keys;
        for (int i = 0; i < ups; ++i)
            keys << QStringLiteral("Up");
        return centre && pickFromMenuAt(*centre, keys);
    }

    // The download folder as the client sees it (through its root: it may have a mount
    // namespace of its own).
    QString clientFolder() const
    {
        return tarvik.pid() > 0 ? QStringLiteral("/proc/%1/root%2").arg(tarvik.pid()).arg(folder()) : folder();
    }

    QStringList files() const
    {
        return QDir(clientFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Right-clicks the first tab (just above the view, at the tab bar's left end) and picks an
    // entry of its menu with keys, e.g. "Down Down" for the second one (新标签 comes first).
    bool pickFromTabMenu(const QString &keys)
    {
        const auto view = viewArea(page);
        return view && pickFromMenuAt(QPoint(40, view->top() - 10), keys.split(QLatin1Char(' ')));
    }

    // Ctrl+J, and the downloads window once it is on screen; 0 when it does not come.
    xwin::Window openDownloadsWindow()
    {
        if (!xwin::pressKeys(window, QStringLiteral("ctrl+j")))
            return 0;
        const xwin::Window downloads = tarvik.waitForWindow(QStringLiteral("下载"), 15000);
        if (downloads == 0 || downloads == window || !waitUntil([&] { return xwin::isViewable(downloads); }, 15000))
            return 0;
        return downloads;
    }

    // The Menu key on the list (the menu of its current row), then the entry downs enabled
    // entries from the top, as a user picks it with the keyboard.
    bool pickFromListMenu(xwin::Window downloads, int downs)
    {
        if (!xwin::pressKeys(downloads, QStringLiteral("Menu")))
            return false;
        QStringList args {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")};
        for (int i = 0; i < downs; ++i)
            args << QStringLiteral("Down");
        return runTool(QStringLiteral("xdotool"), args << QStringLiteral("Return")).ok();
    }

    // The text of the balloon with that title, once one came.
    std::optional<QString> waitForBalloon(const QString &title, int seen = 0)
    {
        // Stays empty if the time runs out, which callers test for. The parameter seen is the
        // number of earlier balloons with this title to skip.
        std::optional<QString> text;
        waitUntil(
                [&] {
                    // Starts at zero on each poll because the log is read from its beginning
                    // again. The increment is reached for matching titles alone: with seen = 1 the
                    // first match compares 0 and is passed over, the second compares 1 and is
                    // taken.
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
    // Returns whatever has arrived, without telling an error or a timeout apart; arrivesWhole
    // rejects an empty result before it compares.
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The message stands in for the content, so a missing file fails the comparison with its path
    // shown and cannot pass for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read " + path.toUtf8() + ")");
}

// Every file below folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    // The iterator promises no order, hence the sort before returning.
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

    // The second name shows the rule for a name already taken: " (1)" goes in before the
    // extension, and the first file stays.
    QTest::newRow("attachment with a UTF-8 name") << "#file-report"
                                                  << "/attachments/files/report" << QString()
                                                  << QStringList {"第三季度项目周报.txt", "第三季度项目周报 (1).txt"};
    QTest::newRow("link with a download name")
            << "#file-minutes"
            << "/attachments/files/minutes" << QString() << QStringList {"会议纪要.csv", "会议纪要 (1).csv"};
    // With no source path, the expected bytes come from the text column.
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
    // For a served file the reference is fetched from the same service, past the client; for one
    // built in the page it is the text as UTF-8.
    const QByteArray expected = source.isEmpty() ? text.toUtf8() : fetch(client.service.url(source));
    QVERIFY(!expected.isEmpty());

    // The same file is downloaded twice. The index picks the expected name and also tells
    // waitForBalloon how many completed downloads to skip.
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(client.click(selector));
        const auto balloon = client.waitForBalloon(QStringLiteral("下载完成"), i);
        QVERIFY2(balloon, "no balloon says the download completed");
        QCOMPARE(*balloon, names.at(i));
        // One name after the first pass, two after the second, sorted as files() sorts them. The
        // lists must be equal, so no partial file may remain once the balloon has come.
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
        // Over the window it belongs to, not in a corner of the screen.
        const QRect main = xwin::geometry(client.window);
        const QRect list = xwin::geometry(downloads);
        QVERIFY2(list.intersects(main) && (list.center() - main.center()).manhattanLength() < 80,
                 qPrintable(QStringLiteral("main %1,%2 %3x%4, downloads %5,%6 %7x%8")
                                    .arg(main.x())
                                    .arg(main.y())
                                    .arg(main.width())
                                    .arg(main.height())
                                    .arg(list.x())
                                    .arg(list.y())
                                    .arg(list.width())
                                    .arg(list.height())));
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
    const auto failed = client.waitForBalloon(QStringLiteral("下载失败"));
    QVERIFY2(failed, "no balloon says the download failed");
    // Our own words for the cause, not the engine's English.
    QCOMPARE(*failed, QStringLiteral("中断的附件.bin：失败 - 网络连接中断"));
    // The engine retries a transfer that broke off by itself for a few seconds; none of that
    // may leave a download behind that the client still counts as running.
    QTest::qWait(5000);
    // One transfer, one download: it failed once, and nothing was cancelled.
    QStringList balloons;
    for (const NoticeLine &line : noticeLines(client.tarvik))
        if (line.what == QLatin1String("balloon"))
            balloons << line.fields.value(QStringLiteral("title")).toString();
    QCOMPARE(balloons, QStringList {QStringLiteral("下载失败")});
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+q")));
    QVERIFY2(client.tarvik.waitForExit(30000), "the quit asks about downloads running after the failed one");
    QCOMPARE(client.tarvik.exitCode(), 0);
}

void E2eDownloads::retriedArrivesWholeAndTheListOutlivesARestart()
{
    DownloadsClient client;
    QVERIFY(client.start());
    const QString history = client.home.path(QStringLiteral(".local/share/BREVANTA/Tarvik/downloads.json"));
    const QString name = QStringLiteral("时断时续的附件.bin");
    QVERIFY(client.click(QStringLiteral("#file-flaky")));
    const auto failed = client.waitForBalloon(QStringLiteral("下载失败"));
    QVERIFY2(failed, "no balloon says the download failed");
    QCOMPARE(*failed, name + QStringLiteral("：失败 - 网络连接中断"));
    QCOMPARE(client.files(), QStringList());

    // The connection is back: 重试 from the list's menu (the newest row is the current one).
    QVERIFY(client.service.mendAttachment(QStringLiteral("flaky")));
    const xwin::Window downloads = client.openDownloadsWindow();
    QVERIFY(downloads != 0);
    // 打开 is disabled; 打开所在文件夹, then 重试.
    QVERIFY(client.pickFromListMenu(downloads, 2));
    const auto done = client.waitForBalloon(QStringLiteral("下载完成"));
    QVERIFY2(done, "the retried download did not complete");
    QCOMPARE(*done, name);
    QCOMPARE(client.files(), QStringList {name});
    QCOMPARE(readFile(client.clientFolder() + QLatin1Char('/') + name),
             fetch(client.service.url(QStringLiteral("/attachments/files/flaky"))));
    // One row for the download and its retry, kept in the data folder.
    QVERIFY(waitUntil([&] { return readFile(history).contains("\"completed\""); }, 10000));
    QCOMPARE(readFile(history).count("\"fileName\""), 1);

    // The next run reads the list back: its menu's 从列表中删除 acts on the row of the last run.
    client.tarvik.stop();
    client.service.clearEvents();
    QVERIFY(client.startClient());
    const xwin::Window again = client.openDownloadsWindow();
    QVERIFY(again != 0);
    // 打开, 打开所在文件夹, 复制下载链接, 从列表中删除.
    QVERIFY(client.pickFromListMenu(again, 4));
    QVERIFY2(waitUntil([&] { return !readFile(history).contains("\"fileName\""); }, 10000),
             readFile(history).constData());
    // The file stays; Escape closes the list.
    QCOMPARE(client.files(), QStringList {name});
    QVERIFY(xwin::pressKeys(again, QStringLiteral("Escape")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(again); }, 10000));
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
    // The name on disk is taken from the balloon, so the two must agree whatever plain name the
    // client made of the offered one.
    QCOMPARE(client.files(), QStringList {*name});
    QCOMPARE(readFile(client.folder() + QLatin1Char('/') + *name), expected);
    QStringList escaped;
    // Two levels up from 文件/下载 is the home itself, so a file that followed the "../../" would turn
    // up in this search.
    for (const QString &path : filesBelow(client.home.path()))
        if (path.contains(QStringLiteral("逃逸")))
            escaped << path;
    QCOMPARE(escaped, QStringList {QStringLiteral("文件/下载/") + *name});
}

void E2eDownloads::savedFromTheViewMenu_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<int>("ups"); // to the entry, from the end of the engine's menu
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");

    // A link's menu ends with "链接另存为" and "复制链接地址".
    QTest::newRow("save link") << "#file-report" << 2 << "/attachments/files/report"
                               << "第三季度项目周报.txt";
    // An image's ends with "图片另存为", "复制图片" and "复制图片地址".
    QTest::newRow("save image") << "#image" << 3 << "/attachments/image"
                                << "image"; // the address's name, as a browser on Linux gives it
}

void E2eDownloads::savedFromTheViewMenu()
{
    QFETCH(QString, selector);
    QFETCH(int, ups);
    QFETCH(QString, source);
    QFETCH(QString, name);

    DownloadsClient client;
    QVERIFY(client.start());
    const QByteArray expected = fetch(client.service.url(source));
    QVERIFY(!expected.isEmpty());
    const int windows = xwin::viewableWindowsOf(client.tarvik.pid()).size();
    QVERIFY(client.pickFromViewMenu(selector, ups));
    const auto balloon = client.waitForBalloon(QStringLiteral("下载完成"));
    QVERIFY2(balloon, "no balloon says the download completed");
    QCOMPARE(*balloon, name);
    QCOMPARE(client.files(), QStringList {name});
    QCOMPARE(readFile(client.folder() + QLatin1Char('/') + name), expected);
    // Saved, not opened: no window or tab came for it, and the page stayed.
    QTRY_COMPARE_WITH_TIMEOUT(xwin::viewableWindowsOf(client.tarvik.pid()).size(), windows, 5000);
    QCOMPARE(xwin::title(client.window), QStringLiteral("附件"));
}

void E2eDownloads::fromAnotherWindow_data()
{
    QTest::addColumn<bool>("isMultiTab");
    QTest::addColumn<bool>("isBowserMultiTab");

    QTest::newRow("single window: the engine's pop-up") << false << false;
    QTest::newRow("tabs: a second tab") << true << false;
    QTest::newRow("browser: a second tab") << false << true;
}

void E2eDownloads::fromAnotherWindow()
{
    QFETCH(bool, isMultiTab);
    QFETCH(bool, isBowserMultiTab);

    DownloadsClient client;
    client.home.writeWindowMode(isMultiTab, isBowserMultiTab);
    QVERIFY(client.start());
    const QByteArray expected = fetch(client.service.url(QStringLiteral("/attachments/files/report")));
    QVERIFY(!expected.isEmpty());

    const int since = client.service.events().isEmpty() ? 0 : client.service.events().constLast().id;
    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), client.page.clientId},
                                       {QStringLiteral("action"), QStringLiteral("open")},
                                       {QStringLiteral("url"), QStringLiteral("/attachments")}}));
    const auto other
            = client.service.waitForEvent(QStringLiteral("bridge:connected"), kDownloadMs, [&](const PageEvent &event) {
                  return event.id > since && event.page == QLatin1String("/attachments")
                         && event.clientId != client.page.clientId;
              });
    QVERIFY2(other, "the second window's page did not load");
    // The first page is still there: the second one is in a window or tab of its own.
    QVERIFY(client.service.runCommand(
            {{QStringLiteral("clientId"), client.page.clientId}, {QStringLiteral("action"), QStringLiteral("state")}}));
    client.page = *other;
    QVERIFY(client.click(QStringLiteral("#file-report")));
    const auto name = client.waitForBalloon(QStringLiteral("下载完成"));
    QVERIFY2(name, "no balloon says the download completed");
    QCOMPARE(*name, QStringLiteral("第三季度项目周报.txt"));
    QCOMPARE(client.files(), QStringList {*name});
    QCOMPARE(readFile(client.folder() + QLatin1Char('/') + *name), expected);
}

void E2eDownloads::fullDiskLeavesNothing()
{
    if (::geteuid() != 0)
        QSKIP("a small file system for the download folder needs root (a mount namespace of the client's own)");
    DownloadsClient client;
    QVERIFY(QDir().mkpath(client.folder()));
    // The client in a mount namespace of its own, where the download folder holds 1 MiB.
    const QString program = client.tarvik.executable();
    client.tarvik.setExecutable(QStringLiteral("unshare"));
    client.tarvik.setArguments({QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                QStringLiteral("sh"), QStringLiteral("-c"),
                                QStringLiteral(R"(mount -t tmpfs -o size=1m tarvik-full "$0" && exec "$1")"),
                                client.folder(), program});
    QVERIFY(client.start());
    QCOMPARE(runTool(QStringLiteral("findmnt"),
                     {QStringLiteral("-N"), QString::number(client.tarvik.pid()), QStringLiteral("-n"),
                      QStringLiteral("-o"), QStringLiteral("FSTYPE"), client.folder()})
                     .output.trimmed(),
             QByteArray("tmpfs"));

    QVERIFY(client.click(QStringLiteral("#file-large")));
    const auto text = client.waitForBalloon(QStringLiteral("下载失败"));
    QVERIFY2(text, "no balloon says the download failed");
    QVERIFY2(text->startsWith(QStringLiteral("项目资料合集.bin")) && text->contains(QStringLiteral("磁盘空间已满")),
             qPrintable(*text));
    QTest::qWait(1000);
    QCOMPARE(client.files(), QStringList());
}

void E2eDownloads::quitAsksWhileRunning_data()
{
    // "keys": Ctrl+Q; "tray": the tray menu's 退出; "close": the window's close with isQuitWhenClose;
    // "last tab": Ctrl+W on the only tab; "tab menu": 关闭标签 from the only tab's menu, which
    // acts as the tab's close button. The last two first ask whether to close the last tab.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("quit"); // the answer

    QTest::newRow("Ctrl+Q, quit") << "keys" << true;
    QTest::newRow("tray menu, quit") << "tray" << true;
    QTest::newRow("a close that quits, quit") << "close" << true;
    QTest::newRow("Ctrl+Q, stay") << "keys" << false;
    QTest::newRow("Ctrl+W on the last tab, quit") << "last tab" << true;
    QTest::newRow("the last tab's 关闭标签, quit") << "tab menu" << true;
    QTest::newRow("the last tab's 关闭标签, stay") << "tab menu" << false;
}

void E2eDownloads::quitAsksWhileRunning()
{
    QFETCH(QString, how);
    QFETCH(bool, quit);

    const bool lastTab = how == QLatin1String("last tab") || how == QLatin1String("tab menu");
    DownloadsClient client;
    if (how == QLatin1String("close"))
        client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isQuitWhenClose"), true);
    if (lastTab)
        client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isMultiTab"), true);
    QVERIFY(client.start());
    QVERIFY(client.tarvik.waitForTrayIcon());
    QVERIFY(client.click(QStringLiteral("#file-large")));
    QVERIFY(waitUntil([&] { return client.files().size() == 1; }, kDownloadMs));

    QList<xwin::Window> before = xwin::viewableWindowsOf(client.tarvik.pid());
    if (how == QLatin1String("tray")) {
        QVERIFY(client.tarvik.quitFromTrayMenu());
    } else if (how == QLatin1String("tab menu")) {
        QVERIFY(client.pickFromTabMenu(QStringLiteral("Down Down Down")));
    } else {
        const QString keys = how == QLatin1String("keys")       ? QStringLiteral("ctrl+q")
                             : how == QLatin1String("last tab") ? QStringLiteral("ctrl+w")
                                                                : QStringLiteral("alt+F4");
        QVERIFY(xwin::pressKeys(client.window, keys));
    }
    if (lastTab) {
        const xwin::Window closeTab = client.waitForQuestion(before);
        QVERIFY2(closeTab, "no question before closing the last tab");
        before = xwin::viewableWindowsOf(client.tarvik.pid());
        QVERIFY(xwin::pressKeys(closeTab, QStringLiteral("shift+Tab")));
        QVERIFY(xwin::pressKeys(closeTab, QStringLiteral("space")));
    }
    const xwin::Window question = client.waitForQuestion(before);
    QVERIFY2(question, "no question before quitting");
    // "否" is the default; "是" comes before it.
    if (quit)
        QVERIFY(xwin::pressKeys(question, QStringLiteral("shift+Tab")));
    QVERIFY(xwin::pressKeys(question, quit ? QStringLiteral("space") : QStringLiteral("Return")));
    if (!quit) {
        // The client stays, and so does the download: it completes.
        const auto name = client.waitForBalloon(QStringLiteral("下载完成"));
        QVERIFY2(name, "the download did not go on");
        QCOMPARE(*name, QStringLiteral("项目资料合集.bin"));
        QVERIFY(client.tarvik.isRunning());
        QCOMPARE(client.files(), QStringList {*name});
        return;
    }
    QVERIFY2(client.tarvik.waitForExit(15000), "the client did not quit");
    QCOMPARE(QDir(client.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(E2eDownloads)
#include "tst_e2e_downloads.moc"
