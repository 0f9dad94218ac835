#pragma once

#include <QDBusObjectPath>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

class DBusMenuExporter;
class QDBusServiceWatcher;
class StatusNotifierItemAdaptor;

// A tray icon for StatusNotifier trays (KDE Plasma, waybar, GNOME's AppIndicator extension):
// an org.kde.StatusNotifierItem object on the session bus, registered with the
// org.kde.StatusNotifierWatcher whenever that appears, also long after start and again after
// the tray restarts. Its menu is offered over com.canonical.dbusmenu.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
public:
    // id is the item's stable name for the tray (its "Id" property).
    explicit StatusNotifierItem(const QString &id, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether a watcher is on the session bus now (asks the bus).
    static bool watcherPresent();

    void setTitle(const QString &title);
    void setIcon(const QIcon &icon);
    void setToolTip(const QString &toolTip);
    // Not owned; null for none.
    void setContextMenu(QMenu *menu);

    QString title() const { return m_title; }
    QIcon icon() const { return m_icon; }
    QString toolTip() const { return m_toolTip; }
    QMenu *contextMenu() const { return m_menu; }
    // The bus name the item is registered under: org.kde.StatusNotifierItem-<pid>-<n>.
    QString serviceName() const { return m_serviceName; }
    // The watcher has taken the item, and is still on the bus.
    bool isRegistered() const { return m_registered; }

signals:
    // The watcher took the item (at the first watcher and at every one after).
    void registered();
    // The watcher left the bus; the item waits for the next.
    void unregistered();
    // The user clicked the icon (primary), at the screen position the tray gives.
    void activated();
    void secondaryActivated();

private:
    friend class StatusNotifierItemAdaptor;
    void registerWithWatcher();
    void watcherGone();

    QString m_title;
    QString m_toolTip;
    QIcon m_icon;
    QPointer<QMenu> m_menu;
    QString m_serviceName;
    bool m_exported = false;
    bool m_registered = false;
    StatusNotifierItemAdaptor *m_adaptor = nullptr;
    DBusMenuExporter *m_menuExporter = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
};
