// What a page can do in a browser, in the client: print (window.print()) into a PDF file and
// on a CUPS printer, find in page, links that leave the service, and going back and forward with the keys and
// the mouse.
#include "ClientUnderTest.h"
#include "PrivateCups.h"
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class E2ePageTools : public QObject
{
    Q_OBJECT
private slots:
    void windowPrintMakesAPdfWithThePagesText();
    void printOnACupsPrinterSendsThePagesText();
    void findCountsAndSteps_data();
    void findCountsAndSteps();
    void linkToAnotherOrigin_data();
    void linkToAnotherOrigin();
    void backAndForward_data();
    void backAndForward();
};

namespace {

const int kLoadMs = 60000;

QJsonObject onMainPage(const ClientUnderTest &client, const QString &action, const QString &key = QString(),
                       const QString &value = QString())
{
    QJsonObject command {{QStringLiteral("clientId"), client.mainPage.clientId}, {QStringLiteral("action"), action}};
    if (!key.isEmpty())
        command.insert(key, value);
    return command;
}

// A stand-in for the desktop's URL handler that writes down what it was asked to open.
QString installUrlRecorder(ClientUnderTest &client)
{
    const QString bin = client.home.path(QStringLiteral("bin"));
    const QString opened = client.home.path(QStringLiteral("opened.txt"));
    QDir().mkpath(bin);
    QFile handler(bin + QStringLiteral("/xdg-open"));
    if (!handler.open(QIODevice::WriteOnly))
        return {};
    handler.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.toUtf8() + "'\n");
    handler.close();
    handler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    client.tarvik.setEnv(QStringLiteral("PATH"), bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    return opened;
}

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool anyEventFrom(DemoService &service, const QString &path)
{
    for (const PageEvent &event : service.events())
        if (event.page == path)
            return true;
    return false;
}

QList<xwin::Window> printDialogs(const ClientUnderTest &client)
{
    QList<xwin::Window> dialogs;
    for (xwin::Window window : xwin::windowsOf(client.tarvik.pid(), QStringLiteral("打印")))
        if (xwin::isViewable(window))
            dialogs.append(window);
    return dialogs;
}

// The counts the find bar showed so far ("tarvik.find: shown 3/12" lines), in order.
QStringList findCounts(const TarvikProcess &tarvik)
{
    const QByteArray prefix("tarvik.find: shown ");
    QStringList counts;
    for (const QByteArray &line : tarvik.output().split('\n'))
        if (line.trimmed().startsWith(prefix))
            counts << QString::fromLatin1(line.trimmed().mid(prefix.size()));
    return counts;
}

} // namespace

void E2ePageTools::windowPrintMakesAPdfWithThePagesText()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    QVERIFY(client.startClient());

    QVERIFY(client.service.runCommand(
            onMainPage(client, QStringLiteral("click"), QStringLiteral("selector"), QStringLiteral("#print-page"))));
    QVERIFY2(waitUntil([&] { return printDialogs(client).size() == 1; }, 30000), "no print dialog appeared");
    // One print at a time: the page asking again opens no second dialog.
    QVERIFY(client.service.runCommand(
            onMainPage(client, QStringLiteral("click"), QStringLiteral("selector"), QStringLiteral("#print-page"))));
    QTest::qWait(1000);
    QCOMPARE(printDialogs(client).size(), 1);

    // Without a printer on this desktop the dialog offers its PDF file, named after the page,
    // in the working folder.
    QVERIFY(xwin::pressKeys(printDialogs(client).first(), QStringLiteral("Return")));
    QDir home(client.home.path());
    QVERIFY2(waitUntil([&] { return !home.entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty(); }, 30000),
             "no PDF file was written");
    const QString pdf = home.filePath(home.entryList({QStringLiteral("*.pdf")}, QDir::Files).first());
    // The engine writes the file in one go; its text shows whether the page went in as text.
    ToolResult text;
    QVERIFY(waitUntil(
            [&] {
                text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
                return text.ok() && text.output.contains("整理第三季度项目周报");
            },
            15000));
    QVERIFY2(text.output.contains("团队工作台"), text.output.constData());
    QVERIFY(printDialogs(client).isEmpty());

    // The window is free again: the next print opens a dialog.
    QVERIFY(client.service.runCommand(
            onMainPage(client, QStringLiteral("click"), QStringLiteral("selector"), QStringLiteral("#print-page"))));
    QVERIFY(waitUntil([&] { return printDialogs(client).size() == 1; }, 30000));
    QVERIFY(xwin::pressKeys(printDialogs(client).first(), QStringLiteral("Escape")));
    QVERIFY(waitUntil([&] { return printDialogs(client).isEmpty(); }, 10000));
    QVERIFY(client.tarvik.isRunning());
}

// A real CUPS queue, the default one, as the dialog offers it: the job that arrives at the
// printer's device is the page as text, not as pictures.
void E2ePageTools::printOnACupsPrinterSendsThePagesText()
{
    PrivateCups cups;
    if (!cups.start())
        QSKIP(qPrintable(QStringLiteral("no CUPS printer of the test's own: ") + cups.error()));
    ClientUnderTest client;
    QVERIFY(client.startService());
    client.tarvik.setEnv(QStringLiteral("CUPS_SERVER"), cups.socketPath());
    QVERIFY(client.startClient());

    QVERIFY(client.service.runCommand(
            onMainPage(client, QStringLiteral("click"), QStringLiteral("selector"), QStringLiteral("#print-page"))));
    QVERIFY2(waitUntil([&] { return printDialogs(client).size() == 1; }, 30000), "no print dialog appeared");
    QVERIFY(xwin::pressKeys(printDialogs(client).first(), QStringLiteral("Return")));
    QVERIFY(waitUntil([&] { return printDialogs(client).isEmpty(); }, 10000));

    ToolResult text;
    const bool arrived = waitUntil(
            [&] {
                text = runTool(QStringLiteral("pdftotext"), {cups.outputFile(), QStringLiteral("-")});
                return text.ok() && text.output.contains("整理第三季度项目周报");
            },
            30000, 500);
    QVERIFY2(arrived, cups.log().right(4000).constData());
    QVERIFY2(text.output.contains("团队工作台"), text.output.constData());
    // Nothing went to a file instead.
    QVERIFY(QDir(client.home.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());
    QVERIFY(client.tarvik.isRunning());
}

void E2ePageTools::findCountsAndSteps_data()
{
    QTest::addColumn<bool>("isMultiTab");
    QTest::addColumn<bool>("isBowserMultiTab");
    QTest::newRow("single view") << false << false;
    QTest::newRow("tabs") << true << false;
    QTest::newRow("browser mode") << false << true;
}

// Ctrl+F on the long report, the code name typed: 12 matches, Enter and Shift+Enter step
// through them, Escape closes the bar; opened again, the bar searches the same text anew.
void E2ePageTools::findCountsAndSteps()
{
    QFETCH(bool, isMultiTab);
    QFETCH(bool, isBowserMultiTab);

    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeWindowMode(isMultiTab, isBowserMultiTab);
    client.tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.find.info=true"));
    client.tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    QVERIFY(client.startClient());
    QVERIFY(client.openPage(client.mainPage, QStringLiteral("/long")));
    QVERIFY(waitUntil([&] { return xwin::title(client.window).contains(QStringLiteral("项目周报")); }, kLoadMs));

    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+f")));
    QTest::qWait(300);
    QVERIFY(xwin::typeText(QStringLiteral("Orion")));
    QTRY_COMPARE_WITH_TIMEOUT(findCounts(client.tarvik).value(findCounts(client.tarvik).size() - 1),
                              QStringLiteral("1/12"), 10000);
    // Typed fast, each letter cuts the last search short: none of them showed "no match".
    QVERIFY2(!findCounts(client.tarvik).contains(QStringLiteral("0/0")),
             qPrintable(findCounts(client.tarvik).join(QLatin1Char(' '))));
    for (const QString &key : {QStringLiteral("Return"), QStringLiteral("Return")})
        QVERIFY(xwin::pressKeys(client.window, key));
    QTRY_COMPARE_WITH_TIMEOUT(findCounts(client.tarvik).constLast(), QStringLiteral("3/12"), 10000);
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("shift+Return")));
    QTRY_COMPARE_WITH_TIMEOUT(findCounts(client.tarvik).constLast(), QStringLiteral("2/12"), 10000);

    // Escape gives the keyboard back to the page; Ctrl+F there opens the bar on the same text.
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("Escape")));
    const int before = findCounts(client.tarvik).size();
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+f")));
    QTRY_VERIFY_WITH_TIMEOUT(findCounts(client.tarvik).size() > before
                                     && findCounts(client.tarvik).constLast().endsWith(QStringLiteral("/12")),
                             10000);
}

void E2ePageTools::linkToAnotherOrigin_data()
{
    QTest::addColumn<bool>("isMultiTab");
    QTest::addColumn<bool>("isBowserMultiTab");
    QTest::addColumn<QString>("action"); // a click on the link, or the page's script
    QTest::addColumn<bool>("opensOutside");

    const QString click = QStringLiteral("click");
    const QString script = QStringLiteral("navigate");
    QTest::newRow("link, single view: the desktop's browser") << false << false << click << true;
    QTest::newRow("link, tabs: the desktop's browser") << true << false << click << true;
    QTest::newRow("link, browser mode: in the view") << false << true << click << false;
    QTest::newRow("script navigation, single view: in the view") << false << false << script << false;
}

void E2ePageTools::linkToAnotherOrigin()
{
    QFETCH(bool, isMultiTab);
    QFETCH(bool, isBowserMultiTab);
    QFETCH(QString, action);
    QFETCH(bool, opensOutside);

    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeWindowMode(isMultiTab, isBowserMultiTab);
    const QString opened = installUrlRecorder(client);
    QVERIFY(!opened.isEmpty());
    QVERIFY(client.startClient());

    // The help centre: the service's pages under the loopback's other name.
    QUrl help = client.service.url(QStringLiteral("/help"));
    help.setHost(QStringLiteral("localhost"));
    // A page that navigates may go before it reports the command done.
    if (action == QLatin1String("click"))
        QVERIFY(client.service.postCommand(
                onMainPage(client, action, QStringLiteral("selector"), QStringLiteral("#link-help"))));
    else
        QVERIFY(client.service.postCommand(onMainPage(client, action, QStringLiteral("url"), help.toString())));

    if (opensOutside) {
        QVERIFY(waitUntil([&] { return lines(opened) == QStringList {help.toString()}; }, 15000));
        // The service stays in the window: its page still answers, the help centre never loads.
        QTest::qWait(2000);
        QVERIFY(client.service.runCommand(onMainPage(client, QStringLiteral("state"))));
        QVERIFY(!anyEventFrom(client.service, QStringLiteral("/help")));
    } else {
        QVERIFY2(waitUntil([&] { return anyEventFrom(client.service, QStringLiteral("/help")); }, kLoadMs),
                 "the help centre did not load in the view");
        QVERIFY(lines(opened).isEmpty());
    }
    QVERIFY(client.tarvik.isRunning());
}

void E2ePageTools::backAndForward_data()
{
    QTest::addColumn<bool>("isMultiTab");
    QTest::addColumn<QString>("back"); // xdotool keys, or a mouse button number
    QTest::addColumn<QString>("forward");

    QTest::newRow("keys, single view") << false << "alt+Left"
                                       << "alt+Right";
    QTest::newRow("keys, tabs") << true << "alt+Left"
                                << "alt+Right";
    QTest::newRow("mouse buttons, single view") << false << "8"
                                                << "9";
}

void E2ePageTools::backAndForward()
{
    QFETCH(bool, isMultiTab);
    QFETCH(QString, back);
    QFETCH(QString, forward);

    ClientUnderTest client;
    QVERIFY(client.startService());
    client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isMultiTab"), isMultiTab);
    QVERIFY(client.startClient());
    // A navigation the user starts: the engine skips, on the way back, a page that left by
    // its own script.
    QVERIFY(client.clickElement(client.mainPage, QStringLiteral("#link-frame")));
    const auto second = client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs,
                                                    onPage(QStringLiteral("/frame")));
    QVERIFY2(second, "the linked page did not load");

    const auto step = [&](const QString &how) {
        bool ok = false;
        const int button = how.toInt(&ok);
        if (!ok)
            return xwin::pressKeys(client.window, how);
        const QSize size = xwin::size(client.window);
        return xwin::click(client.window, QPoint(size.width() / 2, size.height() / 2), button);
    };
    QVERIFY(step(back));
    const auto home
            = client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs, [&](const PageEvent &event) {
                  return event.page == QLatin1String("/") && event.id > second->id;
              });
    QVERIFY2(home, "back did not bring the main page again");
    QVERIFY(step(forward));
    QVERIFY2(client.service.waitForEvent(QStringLiteral("bridge:connected"), kLoadMs,
                                         [&](const PageEvent &event) {
                                             return event.page == QLatin1String("/frame") && event.id > home->id;
                                         }),
             "forward did not bring the linked page again");
}

QTEST_GUILESS_MAIN(E2ePageTools)
#include "tst_e2e_page_tools.moc"
