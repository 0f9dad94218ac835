#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// Writes preferences to the store. The application object is the one writer; the settings
// window and the version check are given it, and write nothing without one.
class SettingsWriter
{
public:
    virtual ~SettingsWriter() = default;

    // Writes every entry of the map into the group, in ascending key order.
    virtual void saveSettingsGroup(const QString &group, const QMap<QString, QVariant> &values) = 0;
    virtual void saveSetting(const QString &key, const QString &group, const QVariant &value) = 0;
};
