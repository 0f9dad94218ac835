/*
 * Compares the exact text that LoginInfoJson::toCompactArray produces with a literal for each
 * table row, so member order, spacing and escaping are all fixed. The data function fills the rows
 * and compactArray runs once for each.
 */
#include "logins/LoginInfoJson.h"

#include <QtTest>

using Logins = QList<LoginInfo>;
// QTest columns and QFETCH carry values by metatype, so the list type has to be declared as one.
Q_DECLARE_METATYPE(Logins)

class TestLoginInfoJson : public QObject
{
    Q_OBJECT

private slots:
    void compactArray_data();
    void compactArray();
};

void TestLoginInfoJson::compactArray_data()
{
    QTest::addColumn<Logins>("logins");
    QTest::addColumn<QString>("json");

    QTest::newRow("empty") << Logins {} << QStringLiteral("[]");
    QTest::newRow("one login, sorted members")
            << Logins {{"13800000000", "secret"}}
            << QStringLiteral(R"([{"password":"secret","telephone":"13800000000"}])");
    QTest::newRow("list order kept") << Logins {
            {"b", "2"},
            {"a", "1"}} << QStringLiteral(R"([{"password":"2","telephone":"b"},{"password":"1","telephone":"a"}])");
    // The expected text is a raw string: the three characters c\d must come out as the four
    // characters c\\d.
    QTest::newRow("quotes and backslashes escaped")
            << Logins {{"a\"b", "c\\d"}} << QStringLiteral(R"([{"password":"c\\d","telephone":"a\"b"}])");
    QTest::newRow("other scripts unescaped")
            << Logins {{"张伟", "كلمة🔑"}} << QStringLiteral(R"([{"password":"كلمة🔑","telephone":"张伟"}])");
    QTest::newRow("unreadable password is an empty string")
            << Logins {{"a", ""}} << QStringLiteral(R"([{"password":"","telephone":"a"}])");
}

void TestLoginInfoJson::compactArray()
{
    QFETCH(Logins, logins);
    QFETCH(QString, json);
    QCOMPARE(LoginInfoJson::toCompactArray(logins), json);
}

QTEST_GUILESS_MAIN(TestLoginInfoJson)
#include "tst_logininfojson.moc"
