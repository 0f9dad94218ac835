/*
 * Passes raw JSON to PageJson and checks what counts as a repeated key. The table drives
 * hasDuplicateKey() directly; the last test goes through parse(), which answers repeated keys and
 * malformed text alike with a null document and an error text.
 */
#include "bridge/PageJson.h"

#include <QJsonObject>
#include <QTest>

// Duplicate keys found as the parser would see them: per object, after escapes.
class TestPageJson : public QObject
{
    Q_OBJECT
private slots:
    void findsDuplicateKeys_data();
    void findsDuplicateKeys();
    void parseRefusesWhatRepeatsAKey();
};

void TestPageJson::findsDuplicateKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("duplicate");
    // A parser that keeps the last value would silently turn the array into 0.
    QTest::newRow("array replaced by a later key") << QByteArray(R"({"a":[1],"a":0})") << true;
    QTest::newRow("distinct keys") << QByteArray(R"({"a":1,"b":2})") << false;
    QTest::newRow("same key in nested objects") << QByteArray(R"({"a":{"a":1}})") << false;
    QTest::newRow("same key in sibling objects") << QByteArray(R"([{"a":1},{"a":2}])") << false;
    QTest::newRow("inner object repeats") << QByteArray(R"({"x":[{"a":1,"a":2}]})") << true;
    // The outer object's keys must still be remembered after the nested object ends, or the second
    // "a" looks new.
    QTest::newRow("key again after a nested object") << QByteArray(R"({"a":{"b":1},"a":2})") << true;
    QTest::newRow("escaped spelling") << QByteArray(R"({"a":1,"\u0061":2})") << true;
    QTest::newRow("non-ascii spelled both ways") << QByteArray("{\"\xc3\xa9\":1,\"\\u00e9\":2}") << true;
    // U+1F600 lies beyond 16 bits, so its escaped form is two units that must be joined before
    // comparing with the four UTF-8 bytes.
    QTest::newRow("surrogate pair spelled both ways")
            << QByteArray("{\"\xf0\x9f\x98\x80\":1,\"\\ud83d\\ude00\":2}") << true;
    // Decoded, the first key is a lone quote and the second a backslash followed by a quote.
    QTest::newRow("quote and backslash-quote") << QByteArray(R"({"\"":1,"\\\"":2})") << false;
    // The braces and the second "a" are text within the first value; the object's keys are only a
    // and b.
    QTest::newRow("structure inside a string") << QByteArray(R"({"a":"},{\"a\":","b":2})") << false;
    QTest::newRow("value equal to a key") << QByteArray(R"({"k":"a","a":1})") << false;
    QTest::newRow("equal values in an array") << QByteArray(R"({"args":["x","x"]})") << false;
    QTest::newRow("empty keys") << QByteArray(R"({"":1,"":2})") << true;
}

void TestPageJson::findsDuplicateKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, duplicate);
    QCOMPARE(PageJson::hasDuplicateKey(json), duplicate);
}

void TestPageJson::parseRefusesWhatRepeatsAKey()
{
    QString error;
    QVERIFY(PageJson::parse(R"({"type":3,"list":[1,2],"list":0})", &error).isNull());
    // The exact wording matters: the transport's warning for such a message ends with it.
    QCOMPARE(error, QStringLiteral("duplicate key"));
    const QJsonDocument document = PageJson::parse(R"({"type":3,"list":[1,2]})", &error);
    QVERIFY(document.isObject());
    QCOMPARE(document.object().value(QStringLiteral("type")).toInt(), 3);
    QVERIFY(PageJson::parse("{\"type\":", &error).isNull());
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestPageJson)
#include "tst_bridge_pagejson.moc"
