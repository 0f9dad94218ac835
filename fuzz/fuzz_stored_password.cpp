// The two stored forms of a saved password. Any stored text is read without harm; a
// password written in the legacy form (by the tests' encoder, which follows the rules that
// the earlier versions followed) reads back as itself, and so does one in the protected form.
#include "LoginsTestSupport.h"
#include "logins/StoredPassword.h"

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The master key of the protected form lives in a folder of this run, never the user's.
    static QTemporaryDir home;
    LoginsTest::useKeyFileIn(home.path());
    static QCoreApplication app(*argc, *argv);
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

    check(StoredPassword::decodeLegacyPassword(LoginsTest::legacyEncode(input), &clear) && clear == input);
    check(StoredPassword::unprotectPassword(LoginsTest::legacyEncode(input), &clear) && clear == input);
    QString stored;
    check(StoredPassword::protectPassword(input, &stored));
    check(StoredPassword::unprotectPassword(stored, &clear) && clear == input);
    return 0;
}
