#pragma once

#include "FileLock.h"

// A named, process-wide mutex that other programs of the same user can see:
// an exclusive lock on "<name>.lock" in the user's runtime folder, held from
// construction until destruction.
class NamedMutex
{
public:
    explicit NamedMutex(const QString &name);
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    bool isHeld() const;

    // The lock file's name for a mutex name: characters outside
    // [A-Za-z0-9{}._-] become '_', so no name can leave the folder.
    static QString fileNameFor(const QString &name);

private:
    FileLock m_lock;
};
