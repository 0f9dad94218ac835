/*
 * Maps a mutex name to a lock file in the runtime folder and leaves the locking to FileLock, whose
 * state isHeld() reports.
 */
#include "NamedMutex.h"

NamedMutex::NamedMutex(const QString &name) : m_lock(FileLock::runtimePath(fileNameFor(name))) { }

NamedMutex::~NamedMutex() = default;

bool NamedMutex::isHeld() const { return m_lock.state() == FileLock::Held; }

QString NamedMutex::fileNameFor(const QString &name)
{
    QString safe;
    safe.reserve(name.size() + 5);
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '{'
                          || u == '}' || u == '.' || u == '_' || u == '-';
        // Different names can end up sharing one lock: "a b" and "a/b" both give "a_b.lock".
        safe += keep ? c : QLatin1Char('_');
    }
    // The suffix keeps "", "." and ".." from naming the folder itself.
    return safe + QLatin1String(".lock");
}
