#pragma once

#include <QByteArray>
#include <QString>

// The per-user 32-byte key behind DataProtection. Kept in the desktop keyring
// (QtKeychain, service "Tarvik", key "master-key"); where no keyring answers, in
// the file "master-key" of the user's private data folder (folder 0700, file 0600).
// Loaded on first use and cached for the life of the process.
//
// TARVIK_KEYRING=off skips the keyring and uses only the file (tests, CI).
class MasterKey
{
public:
    static constexpr int Size = 32;

    // Null when no key can be had now; a later call tries again.
    static const QByteArray *get();
    static QString filePath();
};
