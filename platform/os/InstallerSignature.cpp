/*
 * Decides whether a file is the one a publisher signed, and gives a separate result for each way
 * it can fail. Both public checks end in verify(), which parses the key and the signature text,
 * compares key ids, proves the trusted comment, optionally compares the file name in it, and
 * hashes the file last. That order matters: the comment may be believed only once its signature
 * holds, and the costly read is left until everything else has passed. The parsers fix the field
 * sizes on which the libsodium calls rely.
 */
#include "InstallerSignature.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <vector>

// Facts of the minisign format: a public key is "Ed", an 8-byte key id and the Ed25519 key;
// a signature line is the algorithm, the key id and the 64-byte signature; the fourth line
// signs the signature together with the trusted comment's text.
namespace {

constexpr int AlgorithmSize = 2;
constexpr int KeyIdSize = 8;
// 2 + 8 + 32 = 42 bytes, which is 56 Base64 characters; the signature line below has 2 + 8 + 64 =
// 74 bytes.
constexpr int PublicKeySize = AlgorithmSize + KeyIdSize + crypto_sign_PUBLICKEYBYTES;
constexpr int SignatureLineSize = AlgorithmSize + KeyIdSize + crypto_sign_BYTES;
constexpr int HashSize = crypto_generichash_BYTES_MAX;
// Far above the four short lines minisign writes; anything longer is not a signature.
constexpr int MaxSignatureText = 64 * 1024;
constexpr qint64 ReadBlock = 256 * 1024;

const QByteArray KeyAlgorithm("Ed");
// Differs from the legacy mark only in the case of its second letter, so these comparisons must
// stay case-sensitive.
const QByteArray PrehashedAlgorithm("ED");
const QByteArray LegacyAlgorithm("Ed");
const QByteArray UntrustedPrefix("untrusted comment:");
// The trailing space belongs to the prefix: what follows it is exactly the text that the global
// signature covers.
const QByteArray TrustedPrefix("trusted comment: ");

static_assert(HashSize == 64, "minisign signs the 64-byte BLAKE2b hash");

struct PublicKey
{
    QByteArray keyId;
    QByteArray key;
};

struct Signature
{
    QByteArray algorithm;
    QByteArray keyId;
    QByteArray signature;
    QByteArray trustedComment;
    QByteArray globalSignature;
};

const unsigned char *bytes(const QByteArray &a) { return reinterpret_cast<const unsigned char *>(a.constData()); }

// Lines without their line ends ("\n" or "\r\n"); one final line end is allowed.
QList<QByteArray> linesOf(const QByteArray &text)
{
    // "a\r\nb\n" splits into "a\r", "b" and an empty part, and ends as "a" and "b". A second line
    // end at the close would leave an empty line, which the callers count.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// Strict decoding plus the exact size lets callers slice the result at fixed offsets. On failure
// out is not touched.
bool decodeExactly(const QByteArray &base64, int size, QByteArray *out)
{
    const QByteArray::FromBase64Result decoded
            = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return false;
    *out = decoded.decoded;
    return true;
}

// The text of a minisign .pub file, or only its Base64 line (as "minisign -P" takes it).
bool parsePublicKey(const QByteArray &text, PublicKey *key)
{
    QList<QByteArray> lines = linesOf(text.trimmed());
    if (lines.size() == 2 && lines.constFirst().startsWith(UntrustedPrefix))
        lines.removeFirst();
    if (lines.size() != 1)
        return false;
    QByteArray raw;
    if (!decodeExactly(lines.constFirst().trimmed(), PublicKeySize, &raw) || !raw.startsWith(KeyAlgorithm))
        return false;
    key->keyId = raw.mid(AlgorithmSize, KeyIdSize);
    key->key = raw.mid(AlgorithmSize + KeyIdSize);
    return true;
}

bool parseSignature(const QByteArray &text, Signature *signature)
{
    // Tested before the split, so oversized text is never cut into lines.
    if (text.size() > MaxSignatureText)
        return false;
    const QList<QByteArray> lines = linesOf(text);
    if (lines.size() != 4 || !lines.at(0).startsWith(UntrustedPrefix) || !lines.at(2).startsWith(TrustedPrefix))
        return false;
    QByteArray raw;
    // A failure on the fourth line, or on the second, may leave the output partly filled; the
    // caller must use it only after true.
    if (!decodeExactly(lines.at(1), SignatureLineSize, &raw)
        || !decodeExactly(lines.at(3), crypto_sign_BYTES, &signature->globalSignature))
        return false;
    signature->algorithm = raw.left(AlgorithmSize);
    signature->keyId = raw.mid(AlgorithmSize, KeyIdSize);
    signature->signature = raw.mid(AlgorithmSize + KeyIdSize);
    // linesOf() has already dropped a "\r", so a signature file with "\r\n" line ends still gives
    // the comment text that was signed.
    signature->trustedComment = lines.at(2).mid(TrustedPrefix.size());
    return true;
}

// libsodium is told neither the length of the key nor that of the signature: they must be 32 and
// 64 bytes, as the parsers ensure.
bool verifyDetached(const QByteArray &signature, const unsigned char *message, unsigned long long size,
                    const QByteArray &key)
{
    return crypto_sign_verify_detached(bytes(signature), message, size, bytes(key)) == 0;
}

// BLAKE2b-512 of the file, read block by block.
bool hashFile(const QString &filePath, unsigned char *hash)
{
    // hash must have room for HashSize bytes. An empty file is no error; it gives the hash of
    // empty input.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, HashSize);
    std::vector<char> block(ReadBlock);
    for (;;) {
        const qint64 read = file.read(block.data(), ReadBlock);
        // A read error must not pass for the end of the file, or the hash of a mere beginning
        // would be compared.
        if (read < 0)
            return false;
        if (read == 0)
            break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(block.data()),
                                  static_cast<unsigned long long>(read));
    }
    crypto_generichash_final(&state, hash, HashSize);
    return true;
}

const QByteArray FileField("file:");

// The first "file:" field decides, by exact bytes. With "timestamp:1<TAB>file:a.run" only the name
// "a.run" matches; a comment without such a field matches no name.
bool namesFile(const QByteArray &trustedComment, const QString &fileName)
{
    const QList<QByteArray> fields = trustedComment.split('\t');
    for (const QByteArray &field : fields) {
        if (field.startsWith(FileField))
            return field.mid(FileField.size()) == fileName.toUtf8();
    }
    return false;
}

// A null fileName leaves out the name comparison; the other checks are the same for both callers.
InstallerSignature::Result verify(const QString &filePath, const QString *fileName, const QByteArray &minisigText,
                                  const QByteArray &publicKeyText)
{
    using Result = InstallerSignature::Result;

    if (publicKeyText.trimmed().isEmpty())
        return Result::NoPublisherKey;
    // Fail closed: without the library nothing counts as verified.
    if (sodium_init() < 0)
        return Result::BadSignature;

    PublicKey key;
    if (!parsePublicKey(publicKeyText, &key))
        return Result::MalformedKey;
    Signature signature;
    if (!parseSignature(minisigText, &signature))
        return Result::MalformedSignature;
    // Comes before the general algorithm test, which would otherwise report the older form as
    // malformed.
    if (signature.algorithm == LegacyAlgorithm)
        return Result::LegacySignature;
    if (signature.algorithm != PrehashedAlgorithm)
        return Result::MalformedSignature;
    // The id only tells which key was meant, so that a wrong key gets its own result; the proof
    // lies in the two signature checks below.
    if (signature.keyId != key.keyId)
        return Result::KeyMismatch;

    // The global signature costs nothing next to the file: check it first.
    const QByteArray signedComment = signature.signature + signature.trustedComment;
    if (!verifyDetached(signature.globalSignature, bytes(signedComment),
                        static_cast<unsigned long long>(signedComment.size()), key.key))
        return Result::BadGlobalSignature;
    // Must stay below the global signature check: until then the name in the comment is unproven
    // text.
    if (fileName && !namesFile(signature.trustedComment, *fileName))
        return Result::OtherFile;

    unsigned char hash[HashSize];
    if (!hashFile(filePath, hash))
        return Result::UnreadableFile;
    // In the prehashed form the signed message is the 64-byte hash itself, not the contents of the
    // file.
    if (!verifyDetached(signature.signature, hash, HashSize, key.key))
        return Result::BadSignature;
    return Result::Valid;
}

} // namespace

InstallerSignature::Result InstallerSignature::verifyFile(const QString &filePath, const QByteArray &minisigText,
                                                          const QByteArray &publicKeyText)
{
    return verify(filePath, nullptr, minisigText, publicKeyText);
}

InstallerSignature::Result InstallerSignature::verifyInstaller(const QString &filePath, const QString &fileName,
                                                               const QByteArray &minisigText,
                                                               const QByteArray &publicKeyText)
{
    return verify(filePath, &fileName, minisigText, publicKeyText);
}

QByteArray InstallerSignature::publisherKey()
{
#ifdef TARVIK_TEST_HOOKS
    // A variable that is set but empty also replaces the built-in key, and verify() then answers
    // NoPublisherKey.
    if (qEnvironmentVariableIsSet("TARVIK_UPDATE_PUBLIC_KEY"))
        return qgetenv("TARVIK_UPDATE_PUBLIC_KEY");
#endif
    return QByteArrayLiteral(TARVIK_BUILT_IN_UPDATE_PUBLIC_KEY);
}
