// The installer signature reader: any signature text against a fixed installer and the
// publisher key that signed it. Whatever the text, the check ends with an answer, and a
// text that is not the publisher's signature of this very file is never taken as valid.
#include "os/InstallerSignature.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A throw-away key made with `minisign -G` for these seeds; its secret half was not kept.
const QByteArray kPublisherKey = QByteArrayLiteral("RWS6yJfywGwUBY3w3jGPqa3RgEaR2fp+lYrUEoVV68Nrut5YWuKNkYUi");
// Its signature of kInstaller (corpus/fuzz_installer_signature/valid): the signature line and
// the global signature line.
const QByteArray kSignatureLine = QByteArrayLiteral(
        "RUS6yJfywGwUBcyOrGLyGuJIQVioYgO+IBcvKbpA2/WI6L7QSrOE1txUIlEOohFFu9nTkSurd4kkyP40Wr3Gbn5dsaZ6CEZLBwk=");
const QByteArray kGlobalLine
        = QByteArrayLiteral("kEVi1IfdK5KXjivIgbwOP/xoLZl1hWNd4b82XfQRNaEx/eHHFA0D9Uhva1b89t0CEzEq1o8BY7Z2wm2gQNW1AA==");
const QByteArray kInstaller = QByteArrayLiteral("#!/bin/sh\necho Tarvik installer\n");

QString installerPath;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir folder;
    installerPath = folder.filePath(QStringLiteral("tarvik-setup.sh"));
    QFile file(installerPath);
    check(file.open(QIODevice::WriteOnly) && file.write(kInstaller) == kInstaller.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray signature(reinterpret_cast<const char *>(data), int(size));
    const InstallerSignature::Result result = InstallerSignature::verifyFile(installerPath, signature, kPublisherKey);
    // Only the publisher's own signatures can pass; the untrusted comment may differ, the
    // trusted one is covered by the global signature, and Base64 may spell the same bytes
    // with other padding bits.
    if (result == InstallerSignature::Result::Valid) {
        const QList<QByteArray> lines = signature.split('\n');
        check(lines.size() >= 4);
        check(QByteArray::fromBase64(lines.at(1).trimmed()) == QByteArray::fromBase64(kSignatureLine));
        check(QByteArray::fromBase64(lines.at(3).trimmed()) == QByteArray::fromBase64(kGlobalLine));
    }
    return 0;
}
