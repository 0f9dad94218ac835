#include "FileLock.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::FileLock(const QString &path) : m_path(path)
{
    if (path.isEmpty())
        return;
    // O_NOFOLLOW: never lock (or create) through a planted symlink.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return;
    int rc;
    do {
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_state = Held;
        return;
    }
    m_state = errno == EWOULDBLOCK ? Busy : Failed;
    ::close(m_fd);
    m_fd = -1;
}

FileLock::~FileLock()
{
    // The file stays: unlinking a lock file races with a process that has just
    // opened it and would then lock an orphaned inode.
    if (m_fd >= 0)
        ::close(m_fd);
}

QString FileLock::runtimePath(const QString &fileName)
{
    // Qt checks that the folder belongs to the user and is 0700, and creates
    // /tmp/runtime-<user> when XDG_RUNTIME_DIR is not set.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + fileName;
}
