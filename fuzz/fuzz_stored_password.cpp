// The two stored forms of a saved password. Any stored text is read without harm; a
// password written in the legacy form (by the model below) reads back as itself, and so does
// one in the protected form.
#include "LoginsTestSupport.h"
#include "logins/StoredPassword.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A model of the legacy form, written from the rule in StoredPassword.h rather than from the
// client's code, with the earlier versions' constants spelled out: Base64 with padding; when
// the text before the first "=" (all of it without one) is longer than 8 characters, its
// first character stays and the rest is reversed; every byte XORed with 0x1f.
QString legacyForm(const QByteArray &bytes)
{
    const QByteArray base64 = bytes.toBase64();
    const int pad = base64.indexOf('=');
    const int end = pad < 0 ? int(base64.size()) : pad;
    const bool reordered = end > 8;
    QByteArray stored(base64.size(), '\0');
    for (int i = 0; i < base64.size(); ++i) {
        const int from = reordered && i > 0 && i < end ? end - i : i;
        stored[i] = char(base64.at(from) ^ 0x1f);
    }
    return QString::fromLatin1(stored);
}

// The model against stored texts worked out by hand (the table of tst_storedpassword.cpp):
// kept in place, reordered before the padding, reordered without padding, multi-byte.
void checkModel()
{
    check(legacyForm("a") == QLatin1String("FN\"\""));
    check(legacyForm("abcde") == QLatin1String("FHUuEXJ\""));
    check(legacyForm("abcdef") == QLatin1String("FHUuEXIr"));
    check(legacyForm("abcdefg") == QLatin1String("FhErIXEuUH\"\""));
    check(legacyForm("abcdefgh") == QLatin1String("Fx-ErIXEuUH\""));
    check(legacyForm("abcdefghi") == QLatin1String("Fow-ErIXEuUH"));
    check(legacyForm(QStringLiteral("密码一二三").toUtf8()) == QLatin1String("*UvS*RnS*^vS*]\\)*X4~"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The master key of the protected form lives in a folder of this run, never the user's.
    static QTemporaryDir home;
    LoginsTest::useKeyFileIn(home.path());
    static QCoreApplication app(*argc, *argv);
    checkModel();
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

    const QString legacy = legacyForm(input.toUtf8());
    check(StoredPassword::decodeLegacyPassword(legacy, &clear) && clear == input);
    check(StoredPassword::unprotectPassword(legacy, &clear) && clear == input);
    QString stored;
    check(StoredPassword::protectPassword(input, &stored));
    check(StoredPassword::unprotectPassword(stored, &clear) && clear == input);
    return 0;
}
