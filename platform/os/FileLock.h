#pragma once

#include <QString>

// An exclusive advisory lock (flock) on a file. The kernel drops it when the
// process dies, so a crashed holder never leaves a lock behind.
class FileLock
{
public:
    enum State { Held, Busy, Failed };

    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    State state() const { return m_state; }
    QString path() const { return m_path; }

    // Path of fileName in the user's private runtime folder (XDG_RUNTIME_DIR,
    // else a per-user folder below the temp folder); empty when there is none.
    static QString runtimePath(const QString &fileName);

private:
    QString m_path;
    int m_fd = -1;
    State m_state = Failed;
};
