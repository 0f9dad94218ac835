/*
 * Presents an icon, title, tooltip and menu to a desktop tray over the session bus. Setters store
 * the value in the item, then have the adaptor signal the change; the tray answers by reading the
 * property, which the adaptor takes from the item or, for the icon, from pixels converted
 * beforehand. Calls from the tray travel the other way, through the adaptor's slots to the item's
 * signals. The constructor exports the object and its name before asking the watcher to take the
 * item, and m_exported records whether a menu can be exported and what the destructor has to
 * withdraw.
 */
#include "StatusNotifierItem.h"

#include "DBusMenuExporter.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QtEndian>

#include <algorithm>

namespace {

// Used as the watcher's bus name and also as its interface name in the registration call.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
// The menu exporter is created with this path and the Menu property reports it, so both must use
// the same constant.
const QString kMenuPath = QStringLiteral("/MenuBar");

// Trays draw at 16 to 48 pixels; they pick the nearest size themselves.
constexpr int kIconSizes[] = {16, 22, 32, 48};

} // namespace

// One image of IconPixmap: width, height, ARGB32 in network byte order.
struct SniPixmap
{
    int width = 0;
    int height = 0;
    // Holds width * height * 4 bytes, row after row without padding: 1936 bytes for a 22 by 22
    // image.
    QByteArray data;
};
using SniPixmapList = QList<SniPixmap>;

// The ToolTip property: icon name, icon pixmaps, title, text.
struct SniToolTip
{
    QString iconName;
    SniPixmapList pixmaps;
    QString title;
    QString text;
};

Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniPixmapList)
Q_DECLARE_METATYPE(SniToolTip)

QDBusArgument &operator<<(QDBusArgument &argument, const SniPixmap &pixmap)
{
    // The order of the fields is the wire format, (iiay); the reading operator must follow the
    // same order.
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.data;
    argument.endStructure();
    return argument;
}

// The item only sends these values, but qDBusRegisterMetaType needs both operators to compile.
const QDBusArgument &operator>>(const QDBusArgument &argument, SniPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.data;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

namespace {

// Renders the icon at each listed size and keeps one image per distinct width. If the largest
// image is 22 pixels wide, requests for 16 and 22 are kept, while 32 and 48 yield 22 again and are
// skipped.
SniPixmapList pixmapsOf(const QIcon &icon)
{
    SniPixmapList list;
    if (icon.isNull())
        return list;
    for (int size : kIconSizes) {
        QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon never grows: a small one gives the same image at the larger sizes.
        const bool known
                = std::any_of(list.cbegin(), list.cend(), [&](const SniPixmap &p) { return p.width == image.width(); });
        if (image.isNull() || known)
            continue;
        SniPixmap pixmap;
        // The size comes from the image, not from the request, because the two can differ.
        pixmap.width = image.width();
        pixmap.height = image.height();
        pixmap.data.resize(image.width() * image.height() * 4);
        // Converts whole pixels, so the bytes come out as A, R, G, B on any host: 0xFF102030 is
        // sent as FF 10 20 30.
        auto *out = reinterpret_cast<quint32 *>(pixmap.data.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        list.append(pixmap);
    }
    return list;
}

} // namespace

// The object the tray reads: the properties, methods and signals of org.kde.StatusNotifierItem.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ emptyName)
    Q_PROPERTY(SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(SniPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(SniPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(QString IconThemePath READ emptyName)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    // The item is the parent, which is how Qt finds the adaptor for ExportAdaptors, and it keeps
    // m_item valid for the adaptor's whole life.
    StatusNotifierItemAdaptor(const QString &id, StatusNotifierItem *item)
        : QDBusAbstractAdaptor(item), m_id(id), m_item(item)
    { }

    QString category() const { return QStringLiteral("Communications"); }
    QString id() const { return m_id; }
    QString title() const { return m_item->m_title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    bool itemIsMenu() const { return false; }
    // Shared by the name and path properties this item does not use; the icon travels as pixels in
    // IconPixmap.
    QString emptyName() const { return {}; }
    SniPixmapList iconPixmap() const { return m_pixmaps; }
    SniPixmapList noPixmaps() const { return {}; }
    // The tooltip string goes into the title field, and the body text stays empty.
    SniToolTip toolTip() const { return {QString(), {}, m_item->m_toolTip, QString()}; }
    QDBusObjectPath menu() const
    {
        // The root path is what the protocol means by "no menu".
        return QDBusObjectPath(m_item->m_menu ? kMenuPath : QStringLiteral("/"));
    }

    void iconChanged()
    {
        // The pixels must be replaced before the signal, since a tray reads IconPixmap again in
        // response to it.
        m_pixmaps = pixmapsOf(m_item->m_icon);
        emit NewIcon();
    }

public slots:
    // The parameters belong to the D-Bus method's signature and must stay, though activated()
    // carries no position.
    void Activate(int x, int y)
    {
        Q_UNUSED(x)
        Q_UNUSED(y)
        emit m_item->activated();
    }
    void SecondaryActivate(int x, int y)
    {
        Q_UNUSED(x)
        Q_UNUSED(y)
        emit m_item->secondaryActivated();
    }
    // For trays that do not read the menu over dbusmenu.
    void ContextMenu(int x, int y)
    {
        // m_menu turns null by itself when the menu is destroyed. popup() returns at once, so the
        // tray's call is not held up while the menu is open.
        if (m_item->m_menu)
            m_item->m_menu->popup(QPoint(x, y));
    }
    void Scroll(int delta, const QString &orientation)
    {
        Q_UNUSED(delta)
        Q_UNUSED(orientation)
    }

signals:
    // The item's setters emit NewTitle and NewToolTip through the adaptor, after storing the new
    // value.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    const QString m_id;
    StatusNotifierItem *const m_item;
    // Converted once per icon change, so repeated reads by the tray cost no rendering.
    SniPixmapList m_pixmaps;
};

StatusNotifierItem::StatusNotifierItem(const QString &id, QObject *parent) : QObject(parent)
{
    // The element type goes first: the signatures of the list and the tooltip are built from it.
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmapList>();
    qDBusRegisterMetaType<SniToolTip>();
    // Created before any early return, so the setters can use m_adaptor even without a bus.
    m_adaptor = new StatusNotifierItemAdaptor(id, this);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Counts items per process to keep names distinct: process 1234 gets names ending in -1234-1,
    // then -1234-2.
    static int s_count = 0;
    m_serviceName
            = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++s_count);
    // The object is exported before the name is claimed, so whoever sees the name finds the object
    // already there.
    m_exported = bus.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors)
                 && bus.registerService(m_serviceName);
    if (!m_exported) {
        qWarning("tray: could not offer %s on the session bus", qPrintable(m_serviceName));
        return;
    }
    // A watcher that comes later, or again after its tray restarted, gets the item then.
    m_watcher = new QDBusServiceWatcher(
            kWatcherService, bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::registerWithWatcher);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &StatusNotifierItem::watcherGone);
    // The service watcher reports only changes, so one already running must be asked for.
    // Connecting first leaves no gap between the two.
    if (watcherPresent())
        registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_exported)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_serviceName);
    bus.unregisterObject(kItemPath);
}

bool StatusNotifierItem::watcherPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection test guards interface(), which is null without a bus. The query blocks until
    // the bus replies, and a failed one counts as absent.
    return bus.isConnected() && bus.interface()->isServiceRegistered(kWatcherService).value();
}

void StatusNotifierItem::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit m_adaptor->NewTitle();
}

void StatusNotifierItem::setIcon(const QIcon &icon)
{
    // QIcon has no equality operator, so each call converts and announces, even for the same icon.
    m_icon = icon;
    m_adaptor->iconChanged();
}

void StatusNotifierItem::setToolTip(const QString &toolTip)
{
    if (toolTip == m_toolTip)
        return;
    m_toolTip = toolTip;
    emit m_adaptor->NewToolTip();
}

void StatusNotifierItem::setContextMenu(QMenu *menu)
{
    m_menu = menu;
    // The old exporter goes first because its successor takes the same path.
    delete m_menuExporter;
    m_menuExporter = nullptr;
    if (menu && m_exported)
        m_menuExporter = new DBusMenuExporter(kMenuPath, menu, this);
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Asynchronous, so a slow tray does not block the caller.
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // Deferred because the object is still emitting finished(); done before the error check so
        // that both outcomes free it.
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (reply.isError()) {
            qWarning("tray: the StatusNotifierWatcher refused the icon: %s", qPrintable(reply.error().message()));
            return;
        }
        // A repeated success while already registered does not emit registered() again.
        const bool first = !m_registered;
        m_registered = true;
        if (first)
            emit registered();
    });
}

void StatusNotifierItem::watcherGone()
{
    // A watcher that leaves before accepting the item causes no signal, so unregistered() only
    // follows an earlier registered().
    if (!m_registered)
        return;
    // Cleared before the signal, so slots already see isRegistered() as false.
    m_registered = false;
    emit unregistered();
}

#include "StatusNotifierItem.moc"
