#include "LoginsTestSupport.h"

#include "logins/StoredPassword.h"
#include "os/DataProtection.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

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
    LoginsTest::useKeyFileIn(m_home.path());
}

void TestStoredPassword::legacyFormIsDecoded_data()
{
    QTest::addColumn<QString>("clear");
    // Base64 lengths around the minimum length and every padding count.
    QTest::newRow("4 chars, 2 pads, kept in place") << QStringLiteral("a");
    QTest::newRow("4 chars, no pad, kept in place") << QStringLiteral("abc");
    QTest::newRow("8 chars, 1 pad, kept in place") << QStringLiteral("abcde");
    QTest::newRow("8 chars, no pad, kept in place") << QStringLiteral("abcdef");
    QTest::newRow("12 chars, 2 pads, reordered") << QStringLiteral("abcdefg");
    QTest::newRow("12 chars, 1 pad, reordered") << QStringLiteral("abcdefgh");
    QTest::newRow("12 chars, no pad, reordered") << QStringLiteral("abcdefghi");
    QTest::newRow("long ascii with symbols") << QStringLiteral("P@ss w0rd!/+=?~\"\\ 2019");
    addScriptRows();
}

void TestStoredPassword::legacyFormIsDecoded()
{
    QFETCH(QString, clear);
    const QString stored = LoginsTest::legacyEncode(clear);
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
    QTest::newRow("decodes to nothing") << QStringLiteral("\x1f\x1f");
    QTest::newRow("decodes to invalid UTF-8") << LoginsTest::legacyEncodeBytes("\xff\xfe password");
}

void TestStoredPassword::unreadableLegacyValueGivesEmpty()
{
    QFETCH(QString, stored);
    QString clear = QStringLiteral("left over");
    QVERIFY(!StoredPassword::decodeLegacyPassword(stored, &clear));
    QVERIFY(clear.isEmpty());
    clear = QStringLiteral("left over");
    QVERIFY(!StoredPassword::unprotectPassword(stored, &clear));
    QVERIFY(clear.isEmpty());
}

void TestStoredPassword::protectedFormRoundTrips_data()
{
    QTest::addColumn<QString>("clear");
    QTest::newRow("ascii") << QStringLiteral("hunter2-secret");
    addScriptRows();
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
    QVERIFY(!StoredPassword::protectPassword(QString(), &out));
    QVERIFY(out.isEmpty());
}

void TestStoredPassword::forgedProtectedValueGivesEmpty()
{
    QString stored;
    QVERIFY(StoredPassword::protectPassword(QStringLiteral("genuine"), &stored));
    // Change one Base64 character in the middle, well past the marker.
    const int at = stored.size() / 2;
    stored[at] = stored.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    QVERIFY(DataProtection::isProtected(stored));

    QString clear = QStringLiteral("left over");
    QVERIFY(!StoredPassword::unprotectPassword(stored, &clear));
    QVERIFY(clear.isEmpty());
}

QTEST_GUILESS_MAIN(TestStoredPassword)
#include "tst_storedpassword.moc"
