// The tray's bus objects as a tray reads them, from another connection to a session bus of
// the test's own: the item's properties and the menu over dbusmenu.
#include "DBusMenuLayout.h"
#include "NotificationServer.h"
#include "tray/StatusNotifierItem.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Publishes a StatusNotifierItem and its QMenu on a session bus and reads them back through a
// second connection, so what is checked is the marshalled D-Bus form and not the Qt objects. A
// test fills the menu, hands it to the item with setContextMenu, calls the item's service and
// decodes the reply. Clicks travel the other way: a dbusmenu event goes in and a QAction signal
// has to come out. Entry ids come from the layout just read, since the item assigns them.
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// The sizes of an IconPixmap value, each checked to be square, red and of its size.
QList<int> iconSizes(const QDBusArgument &pixmaps)
{
    QList<int> sizes;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> bytes;
        pixmaps.endStructure();
        // Four bytes a pixel, so a 16 x 16 image must hold 1024. Only the first pixel's colour is
        // compared, in the order alpha, red, green, blue. The single -1 can match no expected
        // list, so a bad image fails the caller's comparison.
        if (width != height || bytes.size() != width * height * 4 || bytes.left(4) != QByteArray::fromHex("ffff0000"))
            return {-1};
        sizes << width;
    }
    pixmaps.endArray();
    return sizes;
}

} // namespace

class TrayTest : public QObject
{
    Q_OBJECT
public slots:
    // Connected by its SLOT string, so the parameter types have to match the signal's arguments.
    // It is a public slot because QtTest runs private slots as tests.
    void layoutUpdated(uint revision, int parent)
    {
        Q_UNUSED(revision)
        Q_UNUSED(parent)
        ++m_layoutUpdates;
    }

private slots:
    // QtTest calls this before each test function and each data row, so no actions carry over
    // between them.
    void init()
    {
        m_menu = new QMenu;
        m_item = new StatusNotifierItem(QStringLiteral("tarvik"));
    }
    // The item goes first, because it was handed the menu and must not outlive it.
    void cleanup()
    {
        delete m_item;
        delete m_menu;
    }
    void itemProperties();
    void menuLabels_data();
    void menuLabels();
    void menuFollowsItsActions();
    void clickTriggersTheAction();
    void aboutToShowLetsTheOwnerRename();

private:
    // A time-out after 5000 ms or a bus error comes back as an error message, not as an empty
    // reply, so callers check the type before they use the arguments.
    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &args) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_item->serviceName(), path, interface, method);
        message.setArguments(args);
        return reader().call(message, QDBus::BlockWithGui, 5000);
    }
    DBusMenuEntry layout() const
    {
        // Parent 0 is the root of the menu, depth -1 asks for all levels below it, and the empty
        // name list asks for all properties. The reply holds the revision first and the root entry
        // second.
        const QDBusMessage reply
                = call(QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            qWarning("GetLayout: %s", qPrintable(reply.errorMessage()));
            return {};
        }
        return readDBusMenuEntry(reply.arguments().at(1).value<QDBusArgument>());
    }
    void click(int id) const
    {
        // The D-Bus types must be id, event name, variant and unsigned timestamp, hence the
        // QDBusVariant wrapper and the uint. The reply is dropped, so an error for an unknown id
        // does not fail the test by itself.
        call(QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), uint(0)});
    }
    // The tray's own connection: calls go through the bus daemon as a tray's do (with the event
    // loop running, since the item answers from this thread).
    static QDBusConnection reader()
    {
        // Qt hands back the open connection when the name is already in use, so repeated calls
        // share one connection and a signal subscription made through it stays in place.
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("reader"));
    }

    QMenu *m_menu = nullptr;
    StatusNotifierItem *m_item = nullptr;
    // Not reset by init(). Only menuFollowsItsActions subscribes to the signal, and its second
    // wait compares with a count taken just before.
    int m_layoutUpdates = 0;
};

void TrayTest::itemProperties()
{
    // Two sizes, as the application's icon file has several: the tray gets each size once.
    QIcon icon;
    // Only 16 and 48 are supplied, yet the list expected below is 16, 22, 32, 48. The item has to
    // produce 22 and 32 itself from the larger pixmap, without listing 16 or 48 twice.
    for (int size : {16, 48}) {
        QPixmap red(size, size);
        red.fill(QColor(255, 0, 0));
        icon.addPixmap(red);
    }
    m_item->setIcon(icon);
    m_item->setTitle(QStringLiteral("塔维克"));
    m_item->setToolTip(QStringLiteral("塔维克 - 3 条未读"));
    m_item->setContextMenu(m_menu);
    const QDBusMessage reply
            = call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("GetAll"), {QStringLiteral("org.kde.StatusNotifierItem")});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // The reply's one argument is a still marshalled map from name to variant. Compound values
    // such as ToolTip stay QDBusArguments inside it and are taken apart by hand.
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().first());
    QCOMPARE(properties.value(QStringLiteral("Id")).toString(), QStringLiteral("tarvik"));
    QCOMPARE(properties.value(QStringLiteral("Title")).toString(), QStringLiteral("塔维克"));
    QCOMPARE(properties.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    QCOMPARE(properties.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));

    // ToolTip (sa(iiay)ss): the text is its title.
    const QDBusArgument toolTip = properties.value(QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName, title, text;
    toolTip.beginStructure();
    toolTip >> iconName;
    toolTip.beginArray();
    // A QDBusArgument reads strictly forwards, so any images have to be consumed before the title
    // and text behind them can be reached.
    while (!toolTip.atEnd()) {
        int w, h;
        QByteArray bytes;
        toolTip.beginStructure();
        toolTip >> w >> h >> bytes;
        toolTip.endStructure();
    }
    toolTip.endArray();
    toolTip >> title >> text;
    toolTip.endStructure();
    QCOMPARE(title, QStringLiteral("塔维克 - 3 条未读"));

    // IconPixmap a(iiay): every size, ARGB32 in network byte order (opaque red: FF FF 00 00).
    QCOMPARE(iconSizes(properties.value(QStringLiteral("IconPixmap")).value<QDBusArgument>()),
             (QList<int> {16, 22, 32, 48}));

    // A small icon is not repeated at the sizes it cannot fill.
    QPixmap small(16, 16);
    small.fill(QColor(255, 0, 0));
    m_item->setIcon(QIcon(small));
    const QDBusMessage small16
            = call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap")});
    QCOMPARE(small16.type(), QDBusMessage::ReplyMessage);
    // Get wraps its value in a variant of its own, so there is one more layer to unwrap here than
    // with GetAll.
    QCOMPARE(iconSizes(small16.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>()),
             QList<int> {16});
}

// Qt marks a mnemonic with & and writes a literal one as &&; dbusmenu uses _ and __ in the same
// way. A label therefore needs its ampersands translated and its own underscores doubled, or the
// tray would take snake_case for a mnemonic on c.
void TrayTest::menuLabels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");

    QTest::newRow("plain") << QStringLiteral("退出") << QStringLiteral("退出");
    QTest::newRow("mnemonic") << QStringLiteral("帮助(&H)") << QStringLiteral("帮助(_H)");
    QTest::newRow("literal ampersand") << QStringLiteral("Save && Quit") << QStringLiteral("Save & Quit");
    QTest::newRow("literal underscore") << QStringLiteral("snake_case") << QStringLiteral("snake__case");
}

void TrayTest::menuLabels()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    m_menu->addAction(text);
    m_item->setContextMenu(m_menu);
    const DBusMenuEntry root = layout();
    QCOMPARE(root.children.size(), 1);
    QCOMPARE(root.children.first().label(), label);
}

void TrayTest::menuFollowsItsActions()
{
    m_menu->addAction(QStringLiteral("显示主窗口"));
    m_item->setContextMenu(m_menu);
    // Subscribed after the export and before the changes, so the additions below are what the
    // counter is waiting for.
    QVERIFY(reader().connect(m_item->serviceName(), QStringLiteral("/MenuBar"), kMenuInterface,
                             QStringLiteral("LayoutUpdated"), this, SLOT(layoutUpdated(uint, int))));

    // A submenu, a separator, a disabled entry and one that is hidden, added after export.
    QMenu *recent = m_menu->addMenu(QStringLiteral("最近通知"));
    recent->addAction(QStringLiteral("团队晨会"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("下载"))->setEnabled(false);
    m_menu->addAction(QStringLiteral("隐藏的"))->setVisible(false);
    // Waits for at least one signal, as the test does not fix how many the additions cause.
    QTRY_VERIFY(m_layoutUpdates > 0);

    const DBusMenuEntry root = layout();
    // The entry present at export, the submenu, the separator, the disabled one and the hidden
    // one. A hidden action keeps its place and is sent with visible set to false.
    QCOMPARE(root.children.size(), 5);
    QCOMPARE(root.children.at(1).label(), QStringLiteral("最近通知"));
    QCOMPARE(root.children.at(1).properties.value(QStringLiteral("children-display")).toString(),
             QStringLiteral("submenu"));
    QCOMPARE(root.children.at(1).children.size(), 1);
    QCOMPARE(root.children.at(1).children.first().label(), QStringLiteral("团队晨会"));
    QCOMPARE(root.children.at(2).properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
    QCOMPARE(root.children.at(3).properties.value(QStringLiteral("enabled")), QVariant(false));
    QCOMPARE(root.children.at(4).properties.value(QStringLiteral("visible")), QVariant(false));

    // A removed entry leaves the layout.
    const int before = m_layoutUpdates;
    // A destroyed QAction leaves the menu that shows it, so the submenu's row goes together with
    // its child and the root drops from 5 entries to 4.
    delete recent->menuAction();
    QTRY_VERIFY(m_layoutUpdates > before);
    QCOMPARE(layout().children.size(), 4);
}

void TrayTest::clickTriggersTheAction()
{
    QAction *quit = m_menu->addAction(QStringLiteral("退出"));
    QAction *disabled = m_menu->addAction(QStringLiteral("下载"));
    disabled->setEnabled(false);
    m_item->setContextMenu(m_menu);
    QSignalSpy quitSpy(quit, &QAction::triggered);
    QSignalSpy disabledSpy(disabled, &QAction::triggered);
    const DBusMenuEntry root = layout();
    QCOMPARE(root.children.size(), 2);

    // The clicks that must do nothing come first. Once the valid one has triggered quit, the
    // others have already been delivered, so a count of 0 for the disabled action means it was
    // ignored and not merely late.
    click(root.children.at(1).id);
    click(4711); // no such entry
    click(root.children.at(0).id);
    QTRY_COMPARE(quitSpy.count(), 1);
    QCOMPARE(disabledSpy.count(), 0);
}

void TrayTest::aboutToShowLetsTheOwnerRename()
{
    QAction *toggle = m_menu->addAction(QStringLiteral("隐藏菜单栏"));
    // Runs directly within the signal's emission, so the text has changed before the item answers
    // AboutToShow.
    connect(m_menu, &QMenu::aboutToShow, toggle, [toggle] { toggle->setText(QStringLiteral("显示菜单栏")); });
    m_item->setContextMenu(m_menu);
    const QDBusMessage reply = call(QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("AboutToShow"), {0});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().first().toBool(), true); // the tray asks for the layout again
    QCOMPARE(layout().children.first().label(), QStringLiteral("显示菜单栏"));
}

int main(int argc, char **argv)
{
    // Comes before QApplication so that nothing has connected to the user's own session bus by
    // then.
    runOnPrivateSessionBus(argv);
    QApplication app(argc, argv);
    TrayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
