#pragma once

#include "TarvikConfig.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace LoginsTest {

// The client's own names; the master key file's path derives from them.
inline void useClientNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral(TARVIK_ORGANIZATION_NAME));
    QCoreApplication::setApplicationName(QStringLiteral(TARVIK_APPLICATION_NAME));
}

// Keeps the master key in a key file below dir instead of the desktop keyring. Call before
// the first password is protected; child processes inherit the environment.
inline void useKeyFileIn(const QString &dir)
{
    useClientNames();
    qputenv("TARVIK_KEYRING", "off");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir));
}

// Names of the files in folder whose bytes contain needle.
inline QStringList filesContaining(const QString &folder, const QByteArray &needle)
{
    QStringList found;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << name;
    }
    return found;
}

} // namespace LoginsTest
