#pragma once

#include <QString>

// Folders that hold the user's data get their modes explicitly: the umask may be anything
// (000 in some sessions), and mkdir's mode only ever loses bits to it.
class PrivateFolder
{
public:
    // Creates path and every missing parent owner-only (0700). The last ownedLevels levels
    // of path are the client's own and are narrowed to 0700 also when they exist already;
    // folders above them that exist keep their mode. False when path is not a folder after.
    static bool make(const QString &path, int ownedLevels = 1);
};
