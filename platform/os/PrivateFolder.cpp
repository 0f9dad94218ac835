/*
 * Walks a path from the root down, creating each missing level with mode 0700 and checking that
 * each existing one is a folder. The first level that fails ends the walk, and levels created
 * before it stay on disk.
 */
#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t Private = 0700;

bool isFolder(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only a folder of this user is narrowed; another user's folder is not ours to change.
bool narrow(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & 07777) == Private || st.st_uid != ::geteuid())
        return true;
    return ::chmod(path.constData(), Private) == 0;
}

} // namespace

bool PrivateFolder::make(const QString &path, int ownedLevels)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (int i = 0; i < parts.size(); ++i) {
        current += QLatin1Char('/') + parts.at(i);
        const QByteArray name = QFile::encodeName(current);
        // For /home/u/a/b with ownedLevels 1 there are four parts, so only i = 3 is owned; with 2,
        // i = 2 is too.
        const bool owned = i >= parts.size() - ownedLevels;
        if (::mkdir(name.constData(), Private) == 0) {
            if (::chmod(name.constData(), Private) != 0)
                return false;
            continue;
        }
        // EEXIST also comes back for a plain file, hence the folder check.
        if (errno != EEXIST || !isFolder(name))
            return false;
        if (owned && !narrow(name))
            return false;
    }
    return true;
}
