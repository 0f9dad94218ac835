/*
 * Two independent helpers for Qt's accessibility support. One walks a chain of checks, each of
 * which ends the attempt quietly, and then copies the address the session bus hands out into a
 * property of the X11 root window. The other installs a factory that gives the application object
 * an accessible whose children are Qt's own, followed by the menus without a window. That menu
 * list is gathered afresh on each query, so no state has to be kept in step with menus opening and
 * closing.
 */
#include "AccessibilityBus.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QX11Info>

#include <xcb/xcb.h>

#include <memory>

namespace AccessibilityBus {

namespace {

const char kAddressAtom[] = "AT_SPI_BUS";
// Limit for each of the two blocking method calls below; together they can hold up the start by
// about a second.
constexpr int kTimeoutMs = 500;

QString service() { return QStringLiteral("org.a11y.Bus"); }
QString path() { return QStringLiteral("/org/a11y/bus"); }

bool screenReaderRuns(QDBusConnection &bus)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
            service(), path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps its answer in a variant, hence the two unwrapping steps; a value of
    // another kind ends up as false.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// An empty result stands for an error, a timeout or a reply without arguments.
QByteArray busAddress(QDBusConnection &bus)
{
    const QDBusMessage reply
            = bus.call(QDBusMessage::createMethodCall(service(), path(), QStringLiteral("org.a11y.Bus"),
                                                      QStringLiteral("GetAddress")),
                       QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QByteArray();
    return reply.arguments().constFirst().toString().toUtf8();
}

xcb_atom_t addressAtom(xcb_connection_t *connection)
{
    // The 0 has the server create the atom when it does not exist yet, so XCB_ATOM_NONE is left to
    // mean a failed request. The length leaves out the terminating null: 10 for AT_SPI_BUS.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, sizeof(kAddressAtom) - 1, kAddressAtom);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                                                    &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool rootCarriesAddress(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t atom)
{
    // The first 0 keeps the property in place after reading. A property of another type than
    // STRING comes back with no value and so counts as absent.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, root, atom, XCB_ATOM_STRING, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(connection, cookie, nullptr), &free);
    return reply && xcb_get_property_value_length(reply.get()) > 0;
}

// Visible menus that are windows of their own and have no window above them.
QList<QMenu *> windowlessMenus()
{
    QList<QMenu *> menus;
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget *widget : topLevels) {
        auto *menu = qobject_cast<QMenu *>(widget);
        if (!menu || !menu->isVisible())
            continue;
        const QWidget *parent = menu->parentWidget();
        if (!parent || parent->windowType() == Qt::Desktop)
            menus.append(menu);
    }
    return menus;
}

// Menus are numbered after Qt's own children, and the three overrides must agree on that. With two
// windows and one open menu, childCount() is 3, child(2) is the menu and indexOfChild() of it
// gives 2 + 0.
class ApplicationWithMenus : public QAccessibleApplication
{
public:
    int childCount() const override { return QAccessibleApplication::childCount() + windowlessMenus().size(); }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu *> menus = windowlessMenus();
        index -= windows;
        // The menu may have closed since the caller asked for the count, so an index past the end
        // gives null.
        return index < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || !child)
            return index;
        // An accessible without a QMenu behind it casts to null, which the list never holds, so
        // the result is -1.
        const int menu = windowlessMenus().indexOf(qobject_cast<QMenu *>(child->object()));
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + menu;
    }
};

// Null for every other object lets Qt go on to its remaining factories. Qt takes over the returned
// interface.
QAccessibleInterface *applicationAccessible(const QString &className, QObject *object)
{
    Q_UNUSED(className)
    return object && object == qApp ? new ApplicationWithMenus : nullptr;
}

} // namespace

void exposeWindowlessMenus() { QAccessible::installFactory(applicationAccessible); }

void publishAddressForQt()
{
    if (!QX11Info::isPlatformX11())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The order matters: interface() is usable only on a connected bus, and checking the name
    // first keeps the property call from starting the service.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service()).value() || !screenReaderRuns(bus))
        return;
    xcb_connection_t *connection = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    const xcb_atom_t atom = addressAtom(connection);
    if (atom == XCB_ATOM_NONE || rootCarriesAddress(connection, root, atom))
        return;
    const QByteArray address = busAddress(bus);
    if (address.isEmpty())
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_STRING, 8, uint32_t(address.size()),
                        address.constData());
    // The change has no reply to wait for, so without the flush it could sit in the output buffer
    // while Qt already looks for the address.
    xcb_flush(connection);
}

} // namespace AccessibilityBus
