/*
 * Turns a secret into printable text and back with authenticated encryption. protect() fills one
 * buffer with nonce, ciphertext and tag, in that order, and puts the marker before its Base64
 * form; unprotect() takes the same layout apart. Both need MasterKey::get(), which may block, so
 * they test their input before they call it. No state is kept here between calls.
 */
#include "DataProtection.h"

#include "MasterKey.h"

#include <sodium.h>

namespace {

const QLatin1String Marker("tvk1:");
constexpr int NonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int TagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

static_assert(MasterKey::Size == crypto_aead_xchacha20poly1305_ietf_KEYBYTES, "key size");

// The marker is authenticated too, so a sealed text cannot be passed off as
// another format version.
const unsigned char *markerData() { return reinterpret_cast<const unsigned char *>(Marker.data()); }

const unsigned char *bytes(const QByteArray &a) { return reinterpret_cast<const unsigned char *>(a.constData()); }

unsigned char *bytes(QByteArray &a) { return reinterpret_cast<unsigned char *>(a.data()); }

} // namespace

QString DataProtection::protect(const QByteArray &clear)
{
    if (clear.isEmpty())
        return QString();
    // get() hands out a key only after sodium_init() has succeeded, so the random and cipher calls
    // below can rely on it.
    const QByteArray *key = MasterKey::get();
    if (!key)
        return QString();

    // A 10-byte secret takes 24 + 10 + 16 = 50 bytes. The nonce must be filled in before the
    // encryption, which reads it from this same buffer.
    QByteArray sealed(NonceSize + clear.size() + TagSize, '\0');
    randombytes_buf(bytes(sealed), NonceSize);
    unsigned long long sealedLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(bytes(sealed) + NonceSize, &sealedLength, bytes(clear), clear.size(),
                                                   markerData(), Marker.size(), nullptr, bytes(sealed), bytes(*key))
        != 0)
        return QString();
    return Marker + QString::fromLatin1(sealed.toBase64());
}

bool DataProtection::isProtected(const QString &stored) { return stored.startsWith(Marker); }

bool DataProtection::unprotect(const QString &stored, QByteArray *clear)
{
    if (!isProtected(stored))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Marker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray &sealed = *decoded;
    if (sealed.size() <= NonceSize + TagSize)
        return false; // empty secrets are never sealed
    const QByteArray *key = MasterKey::get();
    if (!key)
        return false;

    QByteArray opened(sealed.size() - NonceSize - TagSize, '\0');
    unsigned long long openedLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(bytes(opened), &openedLength, nullptr, bytes(sealed) + NonceSize,
                                                   sealed.size() - NonceSize, markerData(), Marker.size(),
                                                   bytes(sealed), bytes(*key))
        != 0)
        return false;
    // Reached only after authentication, so a failed call leaves the caller's buffer as it was.
    // With a null clear the call just tells whether the text opens.
    if (clear)
        *clear = opened;
    return true;
}
