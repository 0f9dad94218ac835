/*
 * Checks both stored forms of a password: the legacy one, which is only read here, and the
 * protected one, which is written and read back. unprotectPassword has to accept either form,
 * while decodeLegacyPassword is tested on legacy text alone. The failure tests fill the output
 * string beforehand, to prove that a refused value clears it instead of leaving old text behind.
 */
#include "LoginsTestSupport.h"

#include "logins/StoredPassword.h"
#include "os/DataProtection.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Adds its rows to the table being built, so the caller must first have declared a single QString
// column.
void addScriptRows()
{
    QTest::newRow("chinese") << QStringLiteral("密码一二三");
    QTest::newRow("arabic") << QStringLiteral("كلمة المرور");
    QTest::newRow("emoji") << QStringLiteral("🔑🔒👩‍💻");
}

} // namespace

class TestStoredPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void legacyFormIsDecoded_data();
    void legacyFormIsDecoded();
    void unreadableLegacyValueGivesEmpty_data();
    void unreadableLegacyValueGivesEmpty();
    void protectedFormRoundTrips_data();
    void protectedFormRoundTrips();
    void emptyInputFails();
    void forgedProtectedValueGivesEmpty();

private:
    QTemporaryDir m_home;
};

void TestStoredPassword::initTestCase()
{
    QVERIFY(m_home.isValid());
    // QTest runs initTestCase before the other slots, so the key file's place is set before the
    // first password is protected.
    LoginsTest::useKeyFileIn(m_home.path());
}

void TestStoredPassword::legacyFormIsDecoded_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("clear");
    // Stored texts worked out by hand (and once in Python) from the rule in StoredPassword.h,
    // not with the client's code. For "abcdefg": Base64 "YWJjZGVmZw==", its first "=" at 10,
    // so the 10 characters before it become "YwZmVGZjJW==", and XOR 0x1f gives "FhErIXEuUH\"\"".
    // Base64 lengths around the minimum length and every padding count.
    QTest::newRow("4 chars, 2 pads, kept in place") << QStringLiteral("FN\"\"") << QStringLiteral("a");
    // "abc" is "YWJj" in Base64, and XOR 0x1f on each character gives "FHUu"; at this length
    // nothing moves.
    QTest::newRow("4 chars, no pad, kept in place") << QStringLiteral("FHUu") << QStringLiteral("abc");
    QTest::newRow("8 chars, 1 pad, kept in place") << QStringLiteral("FHUuEXJ\"") << QStringLiteral("abcde");
    QTest::newRow("8 chars, no pad, kept in place") << QStringLiteral("FHUuEXIr") << QStringLiteral("abcdef");
    QTest::newRow("12 chars, 2 pads, reordered") << QStringLiteral("FhErIXEuUH\"\"") << QStringLiteral("abcdefg");
    // "YWJjZGVmZ2g=" has its "=" at 11. The first character stays and the ten after it are
    // reversed, giving "Yg2ZmVGZjJW=" before the XOR.
    QTest::newRow("12 chars, 1 pad, reordered") << QStringLiteral("Fx-ErIXEuUH\"") << QStringLiteral("abcdefgh");
    // With no "=" the reordering covers all 12 characters.
    QTest::newRow("12 chars, no pad, reordered") << QStringLiteral("Fow-ErIXEuUH") << QStringLiteral("abcdefghi");
    QTest::newRow("long ascii with symbols")
            << QStringLiteral("JNPg^uRxhsV4&KOm'LVtUWR,]f|e]Z\"\"") << QStringLiteral("P@ss w0rd!/+=?~\"\\ 2019");
    // Base64 works on the UTF-8 bytes: five characters of three bytes make 15 bytes, hence 20
    // stored characters and no padding.
    QTest::newRow("chinese") << QStringLiteral("*UvS*RnS*^vS*]\\)*X4~") << QStringLiteral("密码一二三");
    QTest::newRow("arabic") << QStringLiteral("-gvQvEWS-YrQwEyT-xtT-YrQwEOF") << QStringLiteral("كلمة المرور");
    QTest::newRow("emoji") << QStringLiteral("'hjL4U'Q\\p+oX*qhSUsy\\ytJ4U\"\"")
                           << QStringLiteral("🔑🔒👩‍💻");
}

void TestStoredPassword::legacyFormIsDecoded()
{
    QFETCH(QString, stored);
    QFETCH(QString, clear);
    // Legacy text must not be taken for the protected form, or unprotectPassword below could not
    // fall back to the legacy rule.
    QVERIFY(!DataProtection::isProtected(stored));

    QString decoded;
    QVERIFY(StoredPassword::decodeLegacyPassword(stored, &decoded));
    QCOMPARE(decoded, clear);
    QString read;
    QVERIFY(StoredPassword::unprotectPassword(stored, &read));
    QCOMPARE(read, clear);
}

void TestStoredPassword::unreadableLegacyValueGivesEmpty_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << QString();
    // XOR 0x1f turns both characters into NUL, which is outside the Base64 alphabet, so no bytes
    // result.
    QTest::newRow("decodes to nothing") << QStringLiteral("\x1f\x1f");
    // The legacy form of the bytes "\xff\xfe password", worked out like the rows above.
    QTest::newRow("decodes to invalid UTF-8") << QStringLiteral("0Nr|i{,|eYX|x+0\"");
}

void TestStoredPassword::unreadableLegacyValueGivesEmpty()
{
    QFETCH(QString, stored);
    QString clear = QStringLiteral("left over");
    QVERIFY(!StoredPassword::decodeLegacyPassword(stored, &clear));
    QVERIFY(clear.isEmpty());
    // Filled again because the first call has just cleared it; otherwise the second check would
    // prove nothing.
    clear = QStringLiteral("left over");
    QVERIFY(!StoredPassword::unprotectPassword(stored, &clear));
    QVERIFY(clear.isEmpty());
}

void TestStoredPassword::protectedFormRoundTrips_data()
{
    QTest::addColumn<QString>("clear");
    QTest::newRow("ascii") << QStringLiteral("hunter2-secret");
    addScriptRows();
    // UTF-8 decoding can swallow a leading U+FEFF; reading back just "bom" would fail this row.
    QTest::newRow("leading byte order mark") << QStringLiteral("\uFEFFbom");
}

void TestStoredPassword::protectedFormRoundTrips()
{
    QFETCH(QString, clear);
    QString stored;
    QVERIFY(StoredPassword::protectPassword(clear, &stored));
    QVERIFY(DataProtection::isProtected(stored));
    QVERIFY(!stored.toUtf8().contains(clear.toUtf8()));

    QString read;
    QVERIFY(StoredPassword::unprotectPassword(stored, &read));
    QCOMPARE(read, clear);
}

void TestStoredPassword::emptyInputFails()
{
    QString out = QStringLiteral("left over");
    // An empty password is refused, not stored as a protected empty value.
    QVERIFY(!StoredPassword::protectPassword(QString(), &out));
    QVERIFY(out.isEmpty());
}

void TestStoredPassword::forgedProtectedValueGivesEmpty()
{
    QString stored;
    QVERIFY(StoredPassword::protectPassword(QStringLiteral("genuine"), &stored));
    // Change one Base64 character in the middle, well past the marker.
    const int at = stored.size() / 2;
    // An "A" becomes "B" and anything else becomes "A", so the text is sure to differ while its
    // length stays the same.
    stored[at] = stored.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // The marker is still intact, so the refusal below concerns a damaged protected value, not one
    // mistaken for legacy text.
    QVERIFY(DataProtection::isProtected(stored));

    QString clear = QStringLiteral("left over");
    QVERIFY(!StoredPassword::unprotectPassword(stored, &clear));
    QVERIFY(clear.isEmpty());
}

QTEST_GUILESS_MAIN(TestStoredPassword)
#include "tst_storedpassword.moc"
