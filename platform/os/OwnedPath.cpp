#include "OwnedPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ownedByUserOrRoot(const struct stat &info) { return info.st_uid == ::getuid() || info.st_uid == 0; }

bool othersMayWrite(const struct stat &info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool isSafeFolder(const QByteArray &path)
{
    struct stat info
    { };
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || !ownedByUserOrRoot(info))
        return false;
    return !othersMayWrite(info) || (info.st_mode & S_ISVTX) != 0;
}

} // namespace

namespace OwnedPath {

bool isSafeToRun(const QString &filePath)
{
    const QFileInfo file(filePath);
    // The folder's real path: a link above the file could point anywhere later.
    const QString folder = file.absoluteDir().canonicalPath();
    if (folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + file.fileName());
    struct stat info
    { };
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()
        || othersMayWrite(info))
        return false;
    // The folder that holds the file is the user's own; above it, root's folders pass too.
    const QByteArray own = QFile::encodeName(folder);
    struct stat holder
    { };
    if (::lstat(own.constData(), &holder) != 0 || holder.st_uid != ::getuid() || othersMayWrite(holder))
        return false;
    for (int slash = own.lastIndexOf('/'); slash >= 0; slash = own.lastIndexOf('/', slash - 1)) {
        if (!isSafeFolder(slash == 0 ? QByteArray("/") : own.left(slash)))
            return false;
        if (slash == 0)
            break;
    }
    return true;
}

} // namespace OwnedPath
