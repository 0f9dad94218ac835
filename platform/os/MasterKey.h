#pragma once

#include <QByteArray>
#include <QString>

// The per-user 32-byte key behind DataProtection. Kept in the desktop keyring
// (QtKeychain, service "Tarvik", key "master-key"); where no keyring answers (no session
// bus, or no Secret Service registered on it), in the file "master-key" of the user's
// private data folder (folder 0700, file 0600). A keyring that holds a key wins over a
// file; a file made while there was no keyring is kept when the keyring holds none.
//
// There is one key per user whatever the timing: one lookup runs at a time and every
// caller waits for that one; a new key is made only when the keyring has answered that it
// holds none (or there is no keyring), and a key once found is never replaced. A keyring
// that is there but locked is waited for; no key file is made in its place.
//
// TARVIK_KEYRING=off skips the keyring and uses only the file (tests, CI).
class MasterKey
{
public:
    static constexpr int Size = 32;

    // Starts the lookup without waiting for it, so that the keyring's round trip is over by
    // the time the first secret is needed.
    static void preload();
    // The key, blocking (for a few seconds at most) until the lookup under way ends. Null when no
    // key can be had now; once that lookup has ended without a key, a later call tries again.
    static const QByteArray *get();
    static QString filePath();
};
