/*
 * Checks how the JSON text of a notice is read into a NoticeMessage and how TrayBalloon::shorten
 * cuts long text. Each check is a pair of slots: the one ending in _data fills a table, and Qt
 * Test runs the slot of the same name once per row. Valid JSON is accepted even when members are
 * absent or of the wrong type, which then read as empty text or 0, while text that is not valid
 * JSON is refused.
 */
#include "notify/NoticeMessage.h"
#include "notify/TrayBalloon.h"

#include <QtTest>

class NotifyMessageTest : public QObject
{
    Q_OBJECT
private slots:
    void members_data();
    void members();
    void malformed_data();
    void malformed();
    void shorten_data();
    void shorten();
};

void NotifyMessageTest::members_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("busicType");
    QTest::addColumn<QString>("busicId");
    QTest::addColumn<QString>("notifyId");

    // The unknown member "other" must not make parse fail.
    QTest::newRow("all members")
            << R"({"title":"T","content":"C","format":"task","extras":{"busicType":6,"busicId":"b1",
              "startTime":"s","endTime":"e","notifyId":"n1"},"other":1})"
            << "T"
            << "C"
            << "task" << 6 << "b1"
            << "n1";
    QTest::newRow("nothing") << "{}"
                             << ""
                             << ""
                             << "" << 0 << ""
                             << "";
    // Valid JSON without an object at the top still counts as parsed; the message just stays
    // empty.
    QTest::newRow("array top level") << "[1,2]"
                                     << ""
                                     << ""
                                     << "" << 0 << ""
                                     << "";
    QTest::newRow("non-string title and content") << R"({"title":5,"content":{"a":1}})"
                                                  << ""
                                                  << ""
                                                  << "" << 0 << ""
                                                  << "";
    // The format is what follows the first #, so "word#second" gives "second"; without a # the
    // whole text is the format, as in the first row.
    QTest::newRow("format after first #") << R"({"format":"word#second"})"
                                          << ""
                                          << ""
                                          << "second" << 0 << ""
                                          << "";
    QTest::newRow("later # stays") << R"({"format":"a#b#c"})"
                                   << ""
                                   << ""
                                   << "b#c" << 0 << ""
                                   << "";
    QTest::newRow("format ends in #") << R"({"format":"word#"})"
                                      << ""
                                      << ""
                                      << "" << 0 << ""
                                      << "";
    QTest::newRow("busicType as string") << R"({"extras":{"busicType":"2"}})"
                                         << ""
                                         << ""
                                         << "" << 0 << ""
                                         << "";
    // A number must be whole to count: 2.5 gives 0 and is not cut down to 2, while 2.0 below gives
    // 2.
    QTest::newRow("busicType fraction") << R"({"extras":{"busicType":2.5}})"
                                        << ""
                                        << ""
                                        << "" << 0 << ""
                                        << "";
    QTest::newRow("busicType whole double") << R"({"extras":{"busicType":2.0}})"
                                            << ""
                                            << ""
                                            << "" << 2 << ""
                                            << "";
    // 1e12 is whole but above 2147483647, the largest 32-bit int, so it falls back to 0 instead of
    // wrapping.
    QTest::newRow("busicType too large") << R"({"extras":{"busicType":1e12}})"
                                         << ""
                                         << ""
                                         << "" << 0 << ""
                                         << "";
    // Negative whole numbers are kept; the 0 in other rows marks an unusable value, not a lower
    // limit.
    QTest::newRow("busicType negative") << R"({"extras":{"busicType":-4}})"
                                        << ""
                                        << ""
                                        << "" << -4 << ""
                                        << "";
    QTest::newRow("extras not an object") << R"({"extras":[{"busicType":2}]})"
                                          << ""
                                          << ""
                                          << "" << 0 << ""
                                          << "";
    QTest::newRow("ids not strings") << R"({"extras":{"busicId":7,"notifyId":true}})"
                                     << ""
                                     << ""
                                     << "" << 0 << ""
                                     << "";
}

// The message starts out default-constructed, so rows with absent members also pin down the
// defaults.
void NotifyMessageTest::members()
{
    QFETCH(QString, text);
    NoticeMessage msg;
    QVERIFY(NoticeMessage::parse(text, &msg));
    QTEST(msg.title, "title");
    QTEST(msg.content, "content");
    QTEST(msg.format, "format");
    QTEST(msg.busicType, "busicType");
    QTEST(msg.busicId, "busicId");
    QTEST(msg.notifyId, "notifyId");
}

void NotifyMessageTest::malformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("broken") << R"({"title":"T")";
    QTest::newRow("plain text") << "hello";
    // A complete object followed by more text is refused as a whole; the part that would parse is
    // not taken.
    QTest::newRow("trailing garbage") << R"({"title":"T"} x)";
}

// The title is set beforehand to show that a refused text leaves the caller's message as it was.
void NotifyMessageTest::malformed()
{
    QFETCH(QString, text);
    NoticeMessage msg;
    msg.title = QStringLiteral("kept");
    QVERIFY(!NoticeMessage::parse(text, &msg));
    QCOMPARE(msg.title, QStringLiteral("kept"));
}

// Up to 15 units pass unchanged. With 16, the first 15 are kept and three dots added, so the
// result has 18 and is longer than the input.
void NotifyMessageTest::shorten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("15 latin") << "abcdefghijklmno"
                              << "abcdefghijklmno";
    QTest::newRow("16 latin") << "abcdefghijklmnop"
                              << "abcdefghijklmno...";
    // Each of these characters is one UTF-16 unit, though three bytes in UTF-8, so the limit is
    // the same as for Latin letters.
    QTest::newRow("15 chinese") << "一二三四五六七八九十一二三四五"
                                << "一二三四五六七八九十一二三四五";
    QTest::newRow("16 chinese") << "一二三四五六七八九十一二三四五六"
                                << "一二三四五六七八九十一二三四五...";
    // Counted in UTF-16 code units: the emoji takes two.
    QTest::newRow("surrogates count twice") << QString::fromUtf8("abcdefghijklmn\U0001F600")
                                            << QString::fromUtf8("abcdefghijklmn\xF0\x9F\x98\x80").left(15) + "...";
}

void NotifyMessageTest::shorten()
{
    QFETCH(QString, text);
    QTEST(TrayBalloon::shorten(text), "shown");
}

// Only a QCoreApplication is created, so tests in this class cannot build widgets.
QTEST_GUILESS_MAIN(NotifyMessageTest)
#include "tst_notify_message.moc"
