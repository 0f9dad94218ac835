#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Points XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_DATA_HOME at fresh folders
// for this process and the processes it starts. Create before anything asks
// QStandardPaths.
class PrivateXdgFolders
{
public:
    PrivateXdgFolders()
    {
        set("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
        set("XDG_CONFIG_HOME", QStringLiteral("config"));
        set("XDG_DATA_HOME", QStringLiteral("data"));
    }

    QString path(const QString &name) const { return m_root.filePath(name); }

private:
    void set(const char *variable, const QString &name)
    {
        const QString dir = m_root.filePath(name);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(dir));
    }

    QTemporaryDir m_root;
};
