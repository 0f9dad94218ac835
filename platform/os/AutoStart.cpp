#include "AutoStart.h"

#include "PrivateFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString AutoStart::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1String("/autostart/Tarvik.desktop");
}

bool AutoStart::isEnabled() { return QFileInfo::exists(entryPath()); }

QString AutoStart::execValue(const QString &executablePath)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar c : executablePath) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }

    // Quoting rule of the Exec key first ...
    QString arg;
    if (needsQuotes)
        arg += QLatin1Char('"');
    for (const QChar c : executablePath) {
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            arg += QLatin1Char('\\');
        arg += c;
        if (c == '%')
            arg += QLatin1Char('%'); // a lone % would start a field code
    }
    if (needsQuotes)
        arg += QLatin1Char('"');

    // ... then the escapes of a string value, which a reader undoes first.
    QString value;
    for (const QChar c : arg) {
        switch (c.unicode()) {
        case '\\':
            value += QLatin1String("\\\\");
            break;
        case '\n':
            value += QLatin1String("\\n");
            break;
        case '\t':
            value += QLatin1String("\\t");
            break;
        case '\r':
            value += QLatin1String("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

namespace {

QByteArray entryFor(const QString &executablePath)
{
    const QString exec = AutoStart::execValue(QFileInfo(executablePath).absoluteFilePath()) + QLatin1Char(' ')
                         + AutoStart::startArgument();
    return (QLatin1String("[Desktop Entry]\nType=Application\nName=Tarvik\nExec=") + exec + QLatin1Char('\n')).toUtf8();
}

} // namespace

bool AutoStart::refresh(const QString &executablePath)
{
    QFile file(entryPath());
    if (executablePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return true;
    if (file.readAll() == entryFor(executablePath))
        return true;
    file.close();
    return setEnabled(true, executablePath);
}

bool AutoStart::setEnabled(bool enabled, const QString &executablePath)
{
    const QString path = entryPath();
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);

    if (executablePath.isEmpty())
        return false;
    // A folder made here is private (as XDG asks of its base folders); one that exists is the
    // session's and keeps its mode.
    if (!PrivateFolder::make(QFileInfo(path).absolutePath(), 0))
        return false;

    const QByteArray entry = entryFor(executablePath);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The session reads the entry; only the user may change what it starts. QSaveFile
    // would give a new file 0666 less the umask, and keeps the mode of an old one.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                             | QFileDevice::ReadOther))
        return false;
    file.write(entry);
    return file.commit();
}
