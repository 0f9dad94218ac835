#pragma once

#include <QByteArray>
#include <QString>

// Per-user protection of stored secrets (passwords in the settings and the
// saved-login store). The stored text is "tvk1:" followed by Base64 of a random
// nonce and the XChaCha20-Poly1305 ciphertext, sealed with the user's master
// key (see MasterKey.h: desktop keyring, else a private key file;
// TARVIK_KEYRING=off uses the file only). The key is looked up at
// MasterKey::preload() or at the first protect or unprotect.
class DataProtection
{
public:
    // Protected text = marker prefix + Base64; empty on failure or empty input.
    static QString protect(const QByteArray &clear);
    // Marker test only, no decoding: tells protected text from legacy forms.
    static bool isProtected(const QString &stored);
    // False when the text is not protected, cannot be decoded or fails authentication.
    static bool unprotect(const QString &stored, QByteArray *clear);
};
