// Tarvik as a screen reader and a keyboard user meet it: the accessible tree on the desktop's
// accessibility bus (walked with pyatspi) names every control of the window, the settings and
// the pop-ups and holds the page; a reminder and an invitation are answered by keyboard alone;
// the page follows the desktop's dark preference.
#include "ClientUnderTest.h"
#include "NotificationServer.h"
#include "Tools.h"
#include "XWindows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// Used twice by AccessibilityBus::start(): as the bus name whose appearance it waits for and as
// the destination of the property call.
const QString kA11yBus = QStringLiteral("org.a11y.Bus");
// Debian's Python, which has pyatspi (another python3 on the PATH may not).
const QString kPython = QStringLiteral("/usr/bin/python3");
// The path comes from a build definition, which must expand to a string literal because
// QStringLiteral accepts nothing else.
const QString kTreeScript = QStringLiteral(TARVIK_ATSPI_TREE_SCRIPT);

// One line of the tree script's output. walkTree() fills it by position, so the order of the
// members must match the braces there.
struct Node
{
    // The tray test relies on 1 for the entries at the top of the tree and 2 for their direct
    // children.
    int depth = 0;
    QString role;
    QString name;
    QString description;
    // Lets the tray test tell an open pop-up menu from one that is merely present in the tree.
    bool showing = false;
};

// The desktop's accessibility bus on this test's private session bus, with a screen reader
// announced as running (org.a11y.Status ScreenReaderEnabled), as Orca sets it. Qt reads that
// flag once, when the application starts, and then asks org.a11y.Bus for the bus's address.
class AccessibilityBus
{
public:
    // Asks the launcher to end and kills it if it is still there after five seconds. When the
    // start failed, the state is NotRunning and there is nothing to stop.
    ~AccessibilityBus()
    {
        if (m_launcher.state() != QProcess::NotRunning) {
            m_launcher.terminate();
            if (!m_launcher.waitForFinished(5000))
                m_launcher.kill();
            // After kill() this collects the ended process, so that the QProcess is not destroyed
            // while running; after a normal end it returns at once.
            m_launcher.waitForFinished(2000);
        }
    }

    // Launches the process, waits for its bus name, then sets the flag; the first step that fails
    // gives false. It has to succeed before the client starts, or the client reads the flag too
    // early.
    bool start()
    {
        // The launcher's error messages appear in the test's own output.
        m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        if (!m_launcher.waitForStarted(5000))
            return false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // waitForStarted() only says that the process runs. The name is registered later, and the
        // call below is addressed to its owner.
        if (!waitUntil([&] { return bus.interface()->isServiceRegistered(kA11yBus).value(); }, 15000, 100))
            return false;
        QDBusMessage set = QDBusMessage::createMethodCall(kA11yBus, QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        // Properties.Set takes the interface, the property and the value as a D-Bus variant.
        // Without the QDBusVariant wrapper the value would go out as a plain boolean and the
        // signature would not match.
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled")
            << QVariant::fromValue(QDBusVariant(true));
        // An error reply and a timeout both arrive as an ErrorMessage, so both give false.
        return bus.call(set, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

private:
    QProcess m_launcher;
};

// The tree of the application named Tarvik, as a screen reader reads it.
QList<Node> walkTree()
{
    QList<Node> nodes;
    // The exit status is not looked at: a failed walk yields whatever was printed, perhaps
    // nothing, and the callers walk again until their own time is up.
    const ToolResult result = runTool(kPython, {kTreeScript, QStringLiteral("Tarvik")}, 60000);
    const QList<QByteArray> lines = result.output.split('\n');
    for (const QByteArray &line : lines) {
        // Each line holds one JSON object. Text that is not JSON, and the empty piece after the
        // last newline, parse to an empty object and are skipped below.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        nodes.append({object.value(QStringLiteral("depth")).toInt(), object.value(QStringLiteral("role")).toString(),
                      object.value(QStringLiteral("name")).toString(),
                      object.value(QStringLiteral("description")).toString(),
                      object.value(QStringLiteral("showing")).toBool()});
    }
    return nodes;
}

// Compares role and name exactly, so a name with spaces around it does not match the plain one.
bool hasNode(const QList<Node> &nodes, const QString &role, const QString &name)
{
    return std::any_of(nodes.cbegin(), nodes.cend(),
                       [&](const Node &node) { return node.role == role && node.name == name; });
}

// Walks until every (role, name) of the table is there; the tree fills while windows open.
QList<Node> walkUntilFound(const QList<QPair<QString, QString>> &expected, int timeoutMs = 60000)
{
    QList<Node> nodes;
    // The result of waitUntil() is not used: after a timeout the last tree is still returned, so
    // callers must check it again, and describeMissing() then tells what was absent.
    waitUntil(
            [&] {
                // Each try replaces the whole list, so the result is one consistent walk and not a
                // mixture of several.
                nodes = walkTree();
                return std::all_of(expected.cbegin(), expected.cend(), [&](const QPair<QString, QString> &entry) {
                    return hasNode(nodes, entry.first, entry.second);
                });
            },
            timeoutMs, 1000);
    return nodes;
}

// The controls a user acts on, which a screen reader reads by their names.
bool isControl(const Node &node)
{
    // Other roles, such as labels, links and headings, are outside this list, so the checks for
    // unnamed and padded names pass over them.
    static const QStringList controls {QStringLiteral("push button"), QStringLiteral("check box"),
                                       QStringLiteral("text"),        QStringLiteral("password text"),
                                       QStringLiteral("menu item"),   QStringLiteral("combo box"),
                                       QStringLiteral("radio button")};
    return controls.contains(node.role);
}

// Those without a name: what a screen reader reads as just "button".
QStringList unnamedControls(const QList<Node> &nodes)
{
    // Holds one role per unnamed control, so two nameless buttons read "push button, push button".
    // A name made only of spaces counts as no name.
    QStringList unnamed;
    for (const Node &node : nodes) {
        if (isControl(node) && node.name.trimmed().isEmpty())
            unnamed << node.role;
    }
    return unnamed;
}

// Those whose names carry spaces around them (" 文件 ").
QStringList paddedControls(const QList<Node> &nodes)
{
    QStringList names;
    for (const Node &node : nodes) {
        // The quotation marks make the spaces visible in the failure message.
        if (isControl(node) && node.name != node.name.trimmed())
            names << QLatin1Char('"') + node.name + QLatin1Char('"');
    }
    return names;
}

// Names no window, so xdotool sends the keys to whatever has the keyboard focus. Use
// xwin::pressKeys() when a certain window has to be activated first.
bool keys(const QStringList &names)
{
    // The delay of 150 ms between keys lets the focus move before the next one arrives, as in
    // shift+Tab followed by Return.
    return runTool(QStringLiteral("xdotool"),
                   QStringList {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} + names)
            .ok();
}

// Builds the failure text from the absent pairs, e.g. "text 端口, combo box 代理类型". An empty string
// means that nothing is missing, which is the condition the tests check.
QString describeMissing(const QList<Node> &nodes, const QList<QPair<QString, QString>> &expected)
{
    QStringList missing;
    for (const auto &entry : expected)
        if (!hasNode(nodes, entry.first, entry.second))
            missing << entry.first + QLatin1Char(' ') + entry.second;
    return missing.join(QStringLiteral(", "));
}

} // namespace

// Qt Test runs the slots in the order of their declaration. All but the colour scheme test share
// the client started in initTestCase(), so a test that opens the settings, a menu or a pop-up
// sends Escape at its end to leave the keyboard to the next one. The colour scheme test starts a
// client of its own for each row.
class E2eAccessibility : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowMenusAndPageAreNamed();
    void settingsControlsAreNamed();
    void openTrayMenuIsInTheTree();
    void popupIsAnAlertWithItsTexts();
    void keyboardAnswersPopups_data();
    void keyboardAnswersPopups();
    void pageFollowsTheDesktopColourScheme_data();
    void pageFollowsTheDesktopColourScheme();

private:
    bool sendNotice(const QString &pageButton);
    // Declared before m_client, so that on destruction the client goes first, the same order as in
    // cleanupTestCase().
    std::unique_ptr<AccessibilityBus> m_bus;
    std::unique_ptr<ClientUnderTest> m_client;
};

// The bus comes before the client because the screen reader flag is read at the client's start,
// and the scenario is set before the client asks for its manifest. If a step fails here, Qt Test
// skips the tests.
void E2eAccessibility::initTestCase()
{
    m_bus = std::make_unique<AccessibilityBus>();
    QVERIFY(m_bus->start());
    m_client = std::make_unique<ClientUnderTest>();
    // Its policy sends the page's reminders to pop-ups.
    QVERIFY(m_client->service.setManifestScenario(QStringLiteral("demo")));
    QVERIFY(m_client->startService());
    QVERIFY(m_client->startClient());
    QVERIFY(m_client->tarvik.waitForTrayIcon());
    QVERIFY(m_client->service.waitForEvent(QStringLiteral("manifest:request"), 30000));
    // The event only marks that the request came in. Without the pause, a reminder could be sent
    // before the policy in the reply applies.
    QTest::qWait(1000); // the reply is read
}

void E2eAccessibility::cleanupTestCase()
{
    // The client goes before the accessibility bus it is connected to.
    m_client.reset();
    m_bus.reset();
}

// Clicks the page's button with this id: "send-invite" becomes the selector "#send-invite". The
// pop-up comes some time later, so callers wait for it in the tree.
bool E2eAccessibility::sendNotice(const QString &pageButton)
{
    return m_client->service.runCommand({{QStringLiteral("clientId"), m_client->mainPage.clientId},
                                         {QStringLiteral("action"), QStringLiteral("click")},
                                         {QStringLiteral("selector"), QLatin1Char('#') + pageButton}});
}

void E2eAccessibility::windowMenusAndPageAreNamed()
{
    const QList<QPair<QString, QString>> expected {
            {QStringLiteral("menu item"), QStringLiteral("文件(F)")},
            {QStringLiteral("menu item"), QStringLiteral("视图(V)")},
            {QStringLiteral("menu item"), QStringLiteral("帮助(H)")},
            {QStringLiteral("menu item"), QStringLiteral("转到最新提醒")},
            {QStringLiteral("menu item"), QStringLiteral("重新加载")},
            // the page, through the engine's own tree
            {QStringLiteral("heading"), QStringLiteral("塔维克 · 团队工作台")},
            {QStringLiteral("push button"), QStringLiteral("模拟收到日程邀请")},
            {QStringLiteral("push button"), QStringLiteral("提醒我：周报截止")},
            {QStringLiteral("link"), QStringLiteral("知识库")},
    };
    const QList<Node> nodes = walkUntilFound(expected);
    // Checked first, so that an application absent from the bus is not reported as a long list of
    // missing names.
    QVERIFY2(!nodes.isEmpty(), "Tarvik is not on the accessibility bus");
    QVERIFY2(describeMissing(nodes, expected).isEmpty(), qPrintable(describeMissing(nodes, expected)));
    // This and the next check cover the controls of the whole tree, not just those in the table.
    QVERIFY2(unnamedControls(nodes).isEmpty(), qPrintable(unnamedControls(nodes).join(QStringLiteral(", "))));
    QVERIFY2(paddedControls(nodes).isEmpty(), qPrintable(paddedControls(nodes).join(QStringLiteral(", "))));
}

void E2eAccessibility::settingsControlsAreNamed()
{
    QVERIFY(xwin::pressKeys(m_client->window, QStringLiteral("ctrl+s")));
    // The address field is expected twice: the label keeps its colon, while the name of the text
    // field has none.
    const QList<QPair<QString, QString>> expected {
            {QStringLiteral("text"), QStringLiteral("代理服务器地址")},
            {QStringLiteral("label"), QStringLiteral("代理服务器地址:")},
            {QStringLiteral("text"), QStringLiteral("端口")},
            {QStringLiteral("text"), QStringLiteral("用户名")},
            {QStringLiteral("password text"), QStringLiteral("密码")},
            {QStringLiteral("text"), QStringLiteral("下载目录")},
            {QStringLiteral("text"), QStringLiteral("打开软件")},
            {QStringLiteral("text"), QStringLiteral("快捷搜索")},
            {QStringLiteral("check box"), QStringLiteral("启用打开软件快捷键")},
            {QStringLiteral("check box"), QStringLiteral("启用快捷搜索")},
            {QStringLiteral("push button"), QStringLiteral("选择下载文件夹")},
            {QStringLiteral("combo box"), QStringLiteral("代理类型")},
            {QStringLiteral("combo box"), QStringLiteral("软件语言")},
            {QStringLiteral("check box"), QStringLiteral("开机自动启动")},
            {QStringLiteral("push button"), QStringLiteral("确定")},
    };
    const QList<Node> nodes = walkUntilFound(expected);
    QVERIFY2(describeMissing(nodes, expected).isEmpty(), qPrintable(describeMissing(nodes, expected)));
    QVERIFY2(unnamedControls(nodes).isEmpty(), qPrintable(unnamedControls(nodes).join(QStringLiteral(", "))));
    // The next tests use the same client, so the settings must not stay open in front of it.
    QVERIFY(keys({QStringLiteral("Escape")}));
}

void E2eAccessibility::openTrayMenuIsInTheTree()
{
    const xwin::Window icon = m_client->tarvik.waitForTrayIcon();
    QVERIFY(icon);
    QVERIFY(xwin::rightClick(icon));
    const QList<QPair<QString, QString>> expected {
            {QStringLiteral("menu item"), QStringLiteral("显示主窗口")},
            {QStringLiteral("menu item"), QStringLiteral("最近通知")},
            {QStringLiteral("menu item"), QStringLiteral("转到最新提醒")},
            {QStringLiteral("menu item"), QStringLiteral("设置")},
            {QStringLiteral("menu item"), QStringLiteral("退出")},
    };
    // Only the tray menu's entries sit right below a pop-up menu at the top of the tree.
    QList<Node> trayEntries;
    // The whole tree would not do for this search: 转到最新提醒 is also in the window's menu and would
    // be found with the tray menu closed.
    waitUntil(
            [&] {
                const QList<Node> nodes = walkTree();
                // Without this, entries from earlier walks would pile up and could hide that the
                // current one lacks some.
                trayEntries.clear();
                bool inTrayMenu = false;
                for (const Node &node : nodes) {
                    // Each node at depth 1 switches the flag on or off for the nodes that follow.
                    // After a showing "popup menu" the depth 2 entry 退出 is taken; the next node at
                    // depth 1 with another role ends the menu. Deeper nodes leave the flag alone.
                    if (node.depth == 1)
                        inTrayMenu = node.role == QLatin1String("popup menu") && node.showing;
                    else if (inTrayMenu && node.depth == 2)
                        trayEntries.append(node);
                }
                return describeMissing(trayEntries, expected).isEmpty();
            },
            30000, 500);
    QVERIFY2(describeMissing(trayEntries, expected).isEmpty(), qPrintable(describeMissing(trayEntries, expected)));
    // An open menu holds the keyboard, which the following tests need.
    QVERIFY(keys({QStringLiteral("Escape")}));
}

void E2eAccessibility::popupIsAnAlertWithItsTexts()
{
    QVERIFY(sendNotice(QStringLiteral("send-invite")));
    QList<Node> nodes;
    const Node *alert = nullptr;
    waitUntil(
            [&] {
                // alert points into this list. It is set only in the walk that ends the waiting,
                // so the list is not replaced afterwards and the pointer stays valid; do not
                // assign nodes again below.
                nodes = walkTree();
                for (const Node &node : qAsConst(nodes))
                    if (node.role == QLatin1String("alert") && node.name.startsWith(QStringLiteral("日程邀请：")))
                        alert = &node;
                return alert != nullptr;
            },
            30000, 500);
    QVERIFY2(alert, "no pop-up of role alert named by its kind");
    QVERIFY2(!alert->description.isEmpty(), "the pop-up's text is not its description");
    for (const QString &button : {QStringLiteral("接受"), QStringLiteral("拒绝"), QStringLiteral("查看详情")})
        QVERIFY2(hasNode(nodes, QStringLiteral("push button"), button), qPrintable(button));
    QVERIFY2(unnamedControls(nodes).isEmpty(), qPrintable(unnamedControls(nodes).join(QStringLiteral(", "))));
    // It goes unanswered; the keyboard test below has pop-ups of its own.
    QVERIFY(xwin::pressKeys(m_client->window, QStringLiteral("ctrl+shift+n")));
    QVERIFY(keys({QStringLiteral("Escape")}));
}

void E2eAccessibility::keyboardAnswersPopups_data()
{
    // The columns are the id of the page's button without "#", the keys typed once the pop-up has
    // the keyboard, and the event by which the page reports the answer.
    QTest::addColumn<QString>("pageButton");
    QTest::addColumn<QStringList>("keysAfterFocus");
    QTest::addColumn<QString>("answer");

    QTest::newRow("invitation, Enter on 接受")
            << "send-invite" << QStringList {QStringLiteral("Return")} << "receiveScheduleInHtml";
    // The focus starts on 接受, as the row above shows, and shift+Tab takes it one step back to 拒绝.
    QTest::newRow("invitation, Tab to 拒绝, Enter")
            << "send-invite" << QStringList {QStringLiteral("shift+Tab"), QStringLiteral("Return")}
            << "rejectScheduleInHtml";
    QTest::newRow("task reminder, Escape for 知道啦")
            << "send-task" << QStringList {QStringLiteral("Escape")} << "noticeReadInHtml";
}

void E2eAccessibility::keyboardAnswersPopups()
{
    QFETCH(QString, pageButton);
    QFETCH(QStringList, keysAfterFocus);
    QFETCH(QString, answer);

    // Marks the newest event so far, or 0 when there is none, because constLast() needs a list
    // that is not empty. If the last id is 41, only events from 42 on count as this row's answer.
    const int since = m_client->service.events().isEmpty() ? 0 : m_client->service.events().constLast().id;
    QVERIFY(sendNotice(pageButton));
    // Shown, and it did not take the keyboard by itself.
    QVERIFY(waitUntil(
            [&] {
                const QList<Node> nodes = walkTree();
                return std::any_of(nodes.cbegin(), nodes.cend(),
                                   [](const Node &node) { return node.role == QLatin1String("alert"); });
            },
            30000, 500));
    QCOMPARE(xwin::activeWindow(), m_client->window);

    QVERIFY(xwin::pressKeys(m_client->window, QStringLiteral("ctrl+shift+n")));
    // The keys below go to whichever window has the focus; sent too early they would land in the
    // main window.
    QTRY_VERIFY_WITH_TIMEOUT(xwin::activeWindow() != m_client->window, 10000);
    QVERIFY(keys(keysAfterFocus));
    const auto answered = m_client->service.waitForEvent(answer, 15000, [&](const PageEvent &event) {
        return event.id > since && event.clientId == m_client->mainPage.clientId;
    });
    QVERIFY2(answered, qPrintable(answer));
    // The keyboard is back where it was.
    QTRY_COMPARE_WITH_TIMEOUT(xwin::activeWindow(), m_client->window, 10000);
}

void E2eAccessibility::pageFollowsTheDesktopColourScheme_data()
{
    QTest::addColumn<QByteArray>("gtkSettings");
    QTest::addColumn<QString>("scheme");

    // An empty array means that no settings.ini is written. The other rows set either the dark
    // preference or the theme name, and each alone must decide the scheme.
    QTest::newRow("no preference") << QByteArray() << "light";
    QTest::newRow("GTK prefers dark") << QByteArray("[Settings]\ngtk-application-prefer-dark-theme=1\n") << "dark";
    QTest::newRow("dark GTK theme") << QByteArray("[Settings]\ngtk-theme-name=Adwaita-dark\n") << "dark";
    QTest::newRow("light GTK theme") << QByteArray("[Settings]\ngtk-theme-name=Adwaita\n") << "light";
}

void E2eAccessibility::pageFollowsTheDesktopColourScheme()
{
    QFETCH(QByteArray, gtkSettings);
    QFETCH(QString, scheme);

    // The settings file has to exist before the client starts, so the shared client, already
    // running, cannot be used.
    ClientUnderTest client;
    if (!gtkSettings.isEmpty()) {
        QVERIFY(QDir().mkpath(client.home.path(QStringLiteral(".config/gtk-3.0"))));
        QFile file(client.home.path(QStringLiteral(".config/gtk-3.0/settings.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The QFile closes at the end of this block, which writes out its buffer before the client
        // starts.
        file.write(gtkSettings);
    }
    QVERIFY(client.startService());
    QVERIFY(client.startClient());
    const auto state = client.service.commandResult({{QStringLiteral("clientId"), client.mainPage.clientId},
                                                     {QStringLiteral("action"), QStringLiteral("state")}});
    QVERIFY(state);
    // A state without colorScheme gives an empty string, which matches neither "light" nor "dark".
    QCOMPARE(state->toObject().value(QStringLiteral("colorScheme")).toString(), scheme);
}

int main(int argc, char **argv)
{
    // Has to come before the application object and the first sessionBus() call, since Qt opens
    // that connection once and keeps it. That is why there is a main() here and not QTEST_MAIN.
    runOnPrivateSessionBus(argv);
    QCoreApplication app(argc, argv);
    E2eAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_accessibility.moc"
