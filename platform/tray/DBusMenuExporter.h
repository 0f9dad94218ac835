#pragma once

#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

class DBusMenuAdaptor;
class QAction;

// Offers a QMenu on the session bus as a com.canonical.dbusmenu object, for trays that draw
// the menu themselves. Items are the menu's actions, by ids of the exporter's own (0 is the
// menu); a click comes back as the action's trigger. A change to any action is announced.
class DBusMenuExporter : public QObject
{
    Q_OBJECT
public:
    DBusMenuExporter(const QString &path, QMenu *menu, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    // One item: its id, its dbusmenu properties and the items below it (a submenu's), to depth
    // levels (-1 for all).
    struct Item
    {
        int id = 0;
        QVariantMap properties;
        QVariantList children; // each an Item
    };

    uint revision() const { return m_revision; }

private:
    friend class DBusMenuAdaptor;
    int idOf(QAction *action);
    QMenu *menuOf(int id) const;
    QAction *actionOf(int id) const { return m_actions.value(id); }
    Item layout(int id, int depth) const;
    QVariantMap propertiesOf(int id) const;
    void watch(QMenu *menu);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changed();
    void announce();

    QString m_path;
    QPointer<QMenu> m_menu;
    QHash<int, QAction *> m_actions;
    QHash<QAction *, int> m_ids;
    int m_nextId = 1;
    uint m_revision = 1;
    uint m_announcedRevision = 1;
    QTimer m_announce;
    DBusMenuAdaptor *m_adaptor = nullptr;
};
