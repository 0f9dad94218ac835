#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Checks a downloaded installer against a detached minisign signature (Ed25519 over the
// BLAKE2b-512 hash of the file) and the publisher's minisign public key.
class InstallerSignature
{
    Q_GADGET

public:
    enum class Result {
        Valid,
        NoPublisherKey, // the key text is empty: nothing can be trusted
        MalformedKey, // not a minisign Ed25519 public key
        MalformedSignature, // not a four-line .minisig of the right sizes
        LegacySignature, // "Ed": signs the whole file, which cannot be checked in a stream
        KeyMismatch, // signed by a key with another id
        UnreadableFile,
        BadSignature, // the file is not the one that was signed
        BadGlobalSignature, // the trusted comment or the signature line was altered
        OtherFile, // validly signed, but the trusted comment names another file
    };
    Q_ENUM(Result)

    // The file is read in blocks, never whole. The key may be the text of a minisign .pub
    // file or its bare Base64 line. A key id other than the publisher's is refused before
    // the file is opened.
    static Result verifyFile(const QString &filePath, const QByteArray &minisigText, const QByteArray &publicKeyText);
    // verifyFile, and the "file:" field of the trusted comment (minisign writes
    // "timestamp:N<TAB>file:NAME<TAB>hashed") must be fileName: anything else the publisher
    // signed, an older installer for one, is not this installer.
    static Result verifyInstaller(const QString &filePath, const QString &fileName, const QByteArray &minisigText,
                                  const QByteArray &publicKeyText);

    // The publisher key built into this client (CMake cache variable
    // TARVIK_UPDATE_PUBLIC_KEY). Only a build configured with TARVIK_TEST_HOOKS lets the
    // environment variable of the same name replace it, so that nobody can swap the key of
    // an installed client through its environment.
    static QByteArray publisherKey();
};
