/*
 * Publishes a QMenu on the session bus so that a tray in another process can draw it and send
 * clicks back. The exporter gives actions integer ids, with 0 for the menu itself, and watches the
 * menus through an event filter. A change raises the revision and starts a timer, whose
 * announcement makes the tray fetch the layout again. The adaptor turns the tray's calls into
 * lookups by id and into signals or triggers on the Qt objects. An action needs its id before the
 * layout can show it, so menus are watched before the object is registered.
 */
#include "DBusMenuExporter.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMenu>

using DBusMenuItem = DBusMenuExporter::Item;

// GetGroupProperties: an id and its properties.
struct DBusMenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

// ItemsPropertiesUpdated, the removed part: an id and the names of the properties gone.
struct DBusMenuItemKeys
{
    int id = 0;
    QStringList properties;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// EventGroup: one event of several.
struct DBusMenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

// The adaptor's slots and signals refer to these types by name, as moc stores them, so the names
// declared here must match the spelling used there.
Q_DECLARE_METATYPE(DBusMenuItem)
Q_DECLARE_METATYPE(DBusMenuItemProperties)
Q_DECLARE_METATYPE(DBusMenuItemPropertiesList)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuItemKeysList)
Q_DECLARE_METATYPE(DBusMenuEvent)
Q_DECLARE_METATYPE(DBusMenuEventList)

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event)
{
    // The order of the members is the wire format, here the D-Bus signature (isvu). It must stay
    // the same in both operators of a type.
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItem &item)
{
    // The signature is (ia{sv}av). Children travel as variants because a D-Bus signature cannot
    // contain itself.
    argument.beginStructure();
    argument << item.id << item.properties << item.children;
    argument.endStructure();
    return argument;
}

// Layouts are only sent here, but qDBusRegisterMetaType() needs both operators of a type.
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties >> item.children;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

namespace {

// Qt marks the mnemonic with "&", dbusmenu with "_"; a literal "_" is doubled.
QString dbusMenuLabel(QString text)
{
    // Underscores are doubled before any mnemonic is written, or the mnemonic's own "_" would be
    // doubled too. "&Save_as" becomes "&Save__as" and then "_Save__as"; "A && B" becomes "A & B".
    text.replace(QLatin1Char('_'), QLatin1String("__"));
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            } else {
                out += QLatin1Char('_');
            }
            continue;
        }
        out += text.at(i);
    }
    return out;
}

} // namespace

// The object the tray reads: com.canonical.dbusmenu, version 3.
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuAdaptor(DBusMenuExporter *exporter) : QDBusAbstractAdaptor(exporter), m_exporter(exporter) { }

    uint version() const { return 3; }
    QString textDirection() const
    {
        return m_exporter->m_menu && m_exporter->m_menu->layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                                              : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    // Qt D-Bus sends the return value as the first output and the non-const reference as the
    // second, so the reply is the revision followed by the layout.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, DBusMenuItem &layout)
    {
        Q_UNUSED(propertyNames) // every property is small; all of them are sent
        layout = m_exporter->layout(parentId, recursionDepth);
        return m_exporter->m_revision;
    }
    DBusMenuItemPropertiesList GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
    {
        DBusMenuItemPropertiesList list;
        for (int id : ids) {
            // Id 0 is the menu itself and has no action, so it is let through by hand; other ids
            // without an action are left out of the reply.
            if (id != 0 && !m_exporter->actionOf(id))
                continue;
            QVariantMap properties = m_exporter->propertiesOf(id);
            // An empty list of names asks for all properties.
            if (!propertyNames.isEmpty()) {
                for (auto it = properties.begin(); it != properties.end();)
                    it = propertyNames.contains(it.key()) ? std::next(it) : properties.erase(it);
            }
            list.append({id, properties});
        }
        return list;
    }
    QDBusVariant GetProperty(int id, const QString &name)
    {
        return QDBusVariant(m_exporter->propertiesOf(id).value(name));
    }
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
    {
        Q_UNUSED(data)
        Q_UNUSED(timestamp)
        QAction *action = m_exporter->actionOf(id);
        // Other event names are ignored. A click does nothing on an entry that is unknown,
        // disabled or opens a submenu.
        if (eventId == QLatin1String("clicked")) {
            // The click comes from another process's menu: act after the call has returned.
            if (action && action->isEnabled() && !action->menu())
                QMetaObject::invokeMethod(action, "trigger", Qt::QueuedConnection);
        } else if (eventId == QLatin1String("opened")) {
            // Unlike AboutToShow(), this does not announce at once: what the slots change goes out
            // with the timer.
            if (QMenu *menu = m_exporter->menuOf(id))
                emit menu->aboutToShow();
        } else if (eventId == QLatin1String("closed")) {
            if (QMenu *menu = m_exporter->menuOf(id))
                emit menu->aboutToHide();
        }
    }
    // Handles the known events in order and returns the ids that were not found; one bad id does
    // not stop the rest.
    QList<int> EventGroup(const DBusMenuEventList &events)
    {
        QList<int> idErrors;
        for (const DBusMenuEvent &event : events) {
            if (event.id != 0 && !m_exporter->actionOf(event.id))
                idErrors.append(event.id);
            else
                Event(event.id, event.eventId, event.data, event.timestamp);
        }
        return idErrors;
    }
    bool AboutToShow(int id)
    {
        QMenu *menu = m_exporter->menuOf(id);
        if (!menu)
            return false;
        // The menu's owner may fill or rename entries now; a change is announced.
        const uint before = m_exporter->m_revision;
        emit menu->aboutToShow();
        // Announcing now rather than by the timer sends the signal before the reply. A change
        // still pending from before the call is announced too, but does not make the answer true.
        m_exporter->announce();
        return m_exporter->m_revision != before;
    }
    // The returned ids need a new layout; idErrors is a second output with the ids that have no
    // action.
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        QList<int> updatesNeeded;
        for (int id : ids) {
            if (id != 0 && !m_exporter->actionOf(id))
                idErrors.append(id);
            else if (AboutToShow(id))
                updatesNeeded.append(id);
        }
        return updatesNeeded;
    }

signals:
    void ItemsPropertiesUpdated(const DBusMenuItemPropertiesList &updatedProps,
                                const DBusMenuItemKeysList &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuExporter *const m_exporter;
};

DBusMenuExporter::DBusMenuExporter(const QString &path, QMenu *menu, QObject *parent)
    : QObject(parent), m_path(path), m_menu(menu)
{
    // Qt D-Bus can marshal these types only once they are registered, so this comes before the
    // object is exported.
    qDBusRegisterMetaType<DBusMenuItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
    qDBusRegisterMetaType<DBusMenuItemKeys>();
    qDBusRegisterMetaType<DBusMenuItemKeysList>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<DBusMenuEventList>();
    m_adaptor = new DBusMenuAdaptor(this);
    // Changes come in bursts (a menu filled entry by entry): one announcement for each burst.
    m_announce.setSingleShot(true);
    // Zero fires as soon as the event loop runs again, after the code that is changing the menu
    // has returned.
    m_announce.setInterval(0);
    connect(&m_announce, &QTimer::timeout, this, &DBusMenuExporter::announce);
    watch(menu);
    QDBusConnection::sessionBus().registerObject(m_path, this, QDBusConnection::ExportAdaptors);
}

DBusMenuExporter::~DBusMenuExporter() { QDBusConnection::sessionBus().unregisterObject(m_path); }

// Returns the action's id, giving it a new one at first sight. Ids count upwards and are not
// handed out again, so a late click on a deleted entry finds nothing instead of another entry.
int DBusMenuExporter::idOf(QAction *action)
{
    auto it = m_ids.constFind(action);
    if (it != m_ids.constEnd())
        return it.value();
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // The pointer serves only as a key here, as the QAction part is already destroyed. Dropping it
    // matters because a new action may get the same address and would inherit the old id.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        m_ids.remove(action);
        m_actions.remove(id);
        changed();
    });
    // The id is stored before this descends, so a menu met again on the way down ends the
    // recursion.
    if (action->menu())
        watch(action->menu());
    return id;
}

QMenu *DBusMenuExporter::menuOf(int id) const
{
    if (id == 0)
        return m_menu;
    QAction *action = actionOf(id);
    return action ? action->menu() : nullptr;
}

// Can be called again for the same menu: Qt does not install a filter twice, and known actions
// keep their ids.
void DBusMenuExporter::watch(QMenu *menu)
{
    if (!menu)
        return;
    menu->installEventFilter(this);
    const auto actions = menu->actions();
    for (QAction *action : actions)
        idOf(action);
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
        // The id must exist before the announcement, since layout() skips actions without one.
        idOf(static_cast<QActionEvent *>(event)->action());
        changed();
        break;
    // A removed action keeps its id until it is destroyed, so putting it back shows it under the
    // same id.
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        changed();
        break;
    default:
        break;
    }
    // The event is only observed; the menu still handles it.
    return QObject::eventFilter(watched, event);
}

// Adding three entries in a row raises the revision by three but restarts the same timer, so one
// signal carries the last number.
void DBusMenuExporter::changed()
{
    ++m_revision;
    m_announce.start();
}

// Runs from the timer or directly from AboutToShow(). Stopping the timer and comparing revisions
// keeps one change from being announced twice.
void DBusMenuExporter::announce()
{
    m_announce.stop();
    if (m_announcedRevision == m_revision)
        return;
    m_announcedRevision = m_revision;
    // Parent 0 tells the tray that the whole tree may have changed.
    emit m_adaptor->LayoutUpdated(m_revision, 0);
}

// An unknown id gives an empty map. A separator has no label, but can still be marked disabled or
// hidden.
QVariantMap DBusMenuExporter::propertiesOf(int id) const
{
    QVariantMap properties;
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return properties;
    }
    QAction *action = actionOf(id);
    if (!action)
        return properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), dbusMenuLabel(action->text()));
        if (action->menu())
            properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (action->isCheckable()) {
            properties.insert(QStringLiteral("toggle-type"),
                              action->actionGroup() && action->actionGroup()->isExclusive()
                                      ? QStringLiteral("radio")
                                      : QStringLiteral("checkmark"));
            // Sent for unchecked entries as well, as 0.
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
    }
    // The protocol's defaults are enabled and visible; only the others are sent.
    if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible())
        properties.insert(QStringLiteral("visible"), false);
    return properties;
}

// Builds the entry and its descendants down to depth levels. Depth 1 gives the direct children,
// which are built with depth 0 and stop there; -1 counts down to -2 and beyond without meeting 0,
// so the whole tree is returned.
DBusMenuExporter::Item DBusMenuExporter::layout(int id, int depth) const
{
    Item item;
    item.id = id;
    item.properties = propertiesOf(id);
    QMenu *menu = menuOf(id);
    if (!menu || depth == 0)
        return item;
    const auto actions = menu->actions();
    for (QAction *action : actions) {
        // This method is const and cannot hand out ids, so an action not yet seen by idOf() is
        // left out.
        const int childId = m_ids.value(action, -1);
        if (childId < 0)
            continue;
        item.children.append(QVariant::fromValue(layout(childId, depth - 1)));
    }
    return item;
}

#include "DBusMenuExporter.moc"
