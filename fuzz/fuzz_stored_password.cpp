// The two stored forms of a saved password. Any stored text is read without harm; a
// password written in the legacy form (by the rules that the earlier versions followed,
// written out here once more) reads back as itself, and so does one in the protected form.
#include "StoredPassword.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Base64 with padding, the body reordered (first character kept, the rest reversed), then
// every byte masked.
QString legacyForm(const QString &clear)
{
    QByteArray text = clear.toUtf8().toBase64();
    const int pad = text.indexOf('=');
    int body = 0;
    if (pad > StoredPassword::LegacyMinimumLength)
        body = pad;
    else if (pad < 0 && text.size() > StoredPassword::LegacyMinimumLength)
        body = text.size();
    if (body > 1)
        std::reverse(text.begin() + 1, text.begin() + body);
    for (char &byte : text)
        byte ^= StoredPassword::LegacyMask;
    return QString::fromLatin1(text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The master key of the protected form lives in a folder of this run, never the user's.
    static QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("HOME", home.path().toUtf8());
    qputenv("TARVIK_KEYRING", "off");
    static QCoreApplication app(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("BREVANTA"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvik"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QString clear;
    StoredPassword::unprotectPassword(input, &clear);
    StoredPassword::decodeLegacyPassword(input, &clear);
    if (input.isEmpty())
        return 0;

    check(StoredPassword::decodeLegacyPassword(legacyForm(input), &clear) && clear == input);
    check(StoredPassword::unprotectPassword(legacyForm(input), &clear) && clear == input);
    QString stored;
    check(StoredPassword::protectPassword(input, &stored));
    check(StoredPassword::unprotectPassword(stored, &clear) && clear == input);
    return 0;
}
