#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

struct AppSettings;
class QSettings;

// The per-user native settings store ("BREVANTA"/"Tarvik") behind AppSettings. Each call opens
// a fresh QSettings, so the file is always read and written as a whole by one owner at a time.
class SettingsStore
{
public:
    // Fills the record from the store; keys the store does not hold keep their defaults.
    static void load(AppSettings &settings);
    // Writes every entry of the map into the group, in ascending key order.
    static void saveGroup(const QString &group, const QMap<QString, QVariant> &values);
    static void save(const QString &key, const QString &group, const QVariant &value);
    static void remove(const QString &key, const QString &group);

private:
    // The stored form of the proxy password: protected by the user's data-protection key.
    static QVariant storedForm(const QString &key, const QVariant &value);
    static void writeValue(QSettings &store, const QString &key, const QVariant &value);
};
