#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QVariantMap>

// One entry of a com.canonical.dbusmenu layout as it comes over the bus: (ia{sv}av), the
// children each a variant of the same.
struct DBusMenuEntry
{
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuEntry> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    QString type() const { return properties.value(QStringLiteral("type")).toString(); }
};

inline DBusMenuEntry readDBusMenuEntry(const QDBusArgument &argument)
{
    DBusMenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children << readDBusMenuEntry(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}
