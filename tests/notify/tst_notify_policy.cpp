/*
 * Checks which notices NotifyManager turns into pop-ups, of which kind, and how long pop-ups are
 * to stay. A policy literal goes through readPolicy into setNoticePolicy; the notice text goes
 * through NoticeMessage::parse, whose busicType and format are then given to choosePopupKind,
 * which returns a kind or nothing. A later policy replaces the rules of the earlier one, but keeps
 * its stay time if it names none. No window is opened, and the channel passed with each policy is
 * null.
 */
#include "NoticeFixture.h"
#include "notify/NoticeMessage.h"
#include "notify/NotifyManager.h"

#include <QJsonArray>
#include <QtTest>

#include <climits>

// The pop-up-or-balloon decision, from the notice text through the policy that the version
// manifest gives.
class NotifyPolicyTest : public QObject
{
    Q_OBJECT
private slots:
    void decision_data();
    void decision();
    void laterPolicyReplacesRules();
    void stayTime_data();
    void stayTime();
};

namespace {
// Task rules of the examples: type 2 pops up formats "task..." as kind 0.
const char kTaskPolicy[] = R"({"status":1,"busicTypes":[2,3,6],"noticeInfo":[
    {"targetType":0,"busicType":2,"key":["task"]},
    {"targetType":0,"busicType":3,"key":["task"]}]})";
} // namespace

// To pop up, a notice needs its type in "busicTypes" and a rule of that same type with a key that
// its format starts with. The rule's targetType then becomes the kind.
void NotifyPolicyTest::decision_data()
{
    QTest::addColumn<QString>("policy"); // empty: none applied
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<int>("kind"); // 0 unless it pops up

    const QString task = QString::fromLatin1(kTaskPolicy);
    QTest::newRow("no policy") << "" << notice("T", "C", 2, "task") << false << 0;
    QTest::newRow("policy without rules") << R"({"status":1})" << notice("T", "C", 2, "task") << false << 0;
    QTest::newRow("listed type 2, matching key") << task << notice("T", "C", 2, "task") << true << 0;
    // Type 3 is listed and its rule's key matches, yet it does not pop up; being listed is not
    // enough for every type.
    QTest::newRow("type 3 listed with matching key") << task << notice("T", "C", 3, "task") << false << 0;
    QTest::newRow("busicType as string") << task
                                         << R"({"title":"T","content":"C","format":"task","extras":{"busicType":"2"}})"
                                         << false << 0;
    QTest::newRow("type not listed") << R"({"status":1,"busicTypes":[6],"noticeInfo":[
        {"targetType":0,"busicType":2,"key":["task"]}]})"
                                     << notice("T", "C", 2, "task") << false << 0;
    // The string "2" in the list is read as 0, so type 2 is not listed although its rule matches.
    QTest::newRow("listed as string is 0") << R"({"status":1,"busicTypes":["2"],"noticeInfo":[
        {"targetType":0,"busicType":2,"key":["task"]}]})"
                                           << notice("T", "C", 2, "task") << false << 0;
    // Parsing drops the first word, so the key is compared with "task" here, with "remind" in the
    // next row and with "task#y" in the one after.
    QTest::newRow("second word counts") << task << notice("T", "C", 2, "remind#task") << true << 0;
    QTest::newRow("first word ignored") << task << notice("T", "C", 2, "task#remind") << false << 0;
    QTest::newRow("later # part of format") << task << notice("T", "C", 2, "x#task#y") << true << 0;
    QTest::newRow("key is a prefix") << task << notice("T", "C", 2, "tasklist") << true << 0;
    // The prefix test runs one way only: "tasklist" starts with "task", but "tas" does not.
    QTest::newRow("format shorter than key") << task << notice("T", "C", 2, "tas") << false << 0;
    QTest::newRow("case-sensitive") << task << notice("T", "C", 2, "Task") << false << 0;
    QTest::newRow("no format") << task << notice("T", "C", 2) << false << 0;
    QTest::newRow("key of another type") << R"({"status":1,"busicTypes":[2,6],"noticeInfo":[
        {"targetType":1,"busicType":6,"key":["task"]}]})"
                                         << notice("T", "C", 2, "task") << false << 0;

    // Format "task" fits both keys and takes kind 2 from the wildcard rule. "tasx" fits only
    // "tas*", and "ta" lacks the letters before the star.
    const char wildcard[] = R"({"status":1,"busicTypes":[2],"noticeInfo":[
        {"targetType":0,"busicType":2,"key":["task"]},
        {"targetType":2,"busicType":2,"key":["tas*"]}]})";
    QTest::newRow("type 2 wildcard wins") << wildcard << notice("T", "C", 2, "word#task") << true << 2;
    QTest::newRow("wildcard covers other endings") << wildcard << notice("T", "C", 2, "tasx") << true << 2;
    QTest::newRow("wildcard needs its prefix") << wildcard << notice("T", "C", 2, "ta") << false << 0;

    const char meeting[] = R"({"status":1,"busicTypes":[6],"noticeInfo":[
        {"targetType":1,"busicType":6,"key":["meet"]}]})";
    QTest::newRow("type 6 key matches longer format") << meeting << notice("T", "C", 6, "meeting") << true << 1;
    QTest::newRow("type 6 exact") << meeting << notice("T", "C", 6, "meet") << true << 1;
    QTest::newRow("kind from rule, not type") << R"({"status":1,"busicTypes":[6],"noticeInfo":[
        {"targetType":2,"busicType":6,"key":["invite"]}]})"
                                              << notice("T", "C", 6, "invite") << true << 2;
    QTest::newRow("other kinds pass through") << R"({"status":1,"busicTypes":[2],"noticeInfo":[
        {"targetType":5,"busicType":2,"key":["task"]}]})"
                                              << notice("T", "C", 2, "task") << true << 5;
    // 1.5 is not whole and reads as 0, so the rule stays in use with kind 0. A targetType of -1 or
    // none at all, in the next two rows, drops the rule instead.
    QTest::newRow("fractional targetType is 0") << R"({"status":1,"busicTypes":[6],"noticeInfo":[
        {"targetType":1.5,"busicType":6,"key":["meet"]}]})"
                                                << notice("T", "C", 6, "meet") << true << 0;

    QTest::newRow("rule targetType -1 skipped") << R"({"status":1,"busicTypes":[2],"noticeInfo":[
        {"targetType":-1,"busicType":2,"key":["task"]}]})"
                                                << notice("T", "C", 2, "task") << false << 0;
    QTest::newRow("rule without targetType skipped") << R"({"status":1,"busicTypes":[2],"noticeInfo":[
        {"busicType":2,"key":["task"]}]})" << notice("T", "C", 2, "task")
                                                     << false << 0;
    // -1 is in the list as well, so the listing is not what keeps this rule from applying.
    QTest::newRow("rule busicType -1 skipped") << R"({"status":1,"busicTypes":[2,-1],"noticeInfo":[
        {"targetType":0,"busicType":-1,"key":["task"]}]})"
                                               << notice("T", "C", 2, "task") << false << 0;
    QTest::newRow("rule without key skipped") << R"({"status":1,"busicTypes":[2],"noticeInfo":[
        {"targetType":0,"busicType":2}]})" << notice("T", "C", 2, "task")
                                              << false << 0;
    // An empty key would match every format of its type.
    QTest::newRow("empty and non-string keys skipped") << R"({"status":1,"busicTypes":[2],"noticeInfo":[
        {"targetType":0,"busicType":2,"key":["",3,null]}]})"
                                                       << notice("T", "C", 2, "task") << false << 0;
    // The rule's type "2" is read as 0, so it becomes a rule for type 0 and a notice of type 2
    // finds none.
    QTest::newRow("rule busicType as string is 0") << R"({"status":1,"busicTypes":[2],"noticeInfo":[
        {"targetType":0,"busicType":"2","key":["task"]}]})"
                                                   << notice("T", "C", 2, "task") << false << 0;
    QTest::newRow("later rule replaces equal key") << R"({"status":1,"busicTypes":[6],"noticeInfo":[
        {"targetType":0,"busicType":6,"key":["meet"]},
        {"targetType":2,"busicType":6,"key":["meet"]}]})"
                                                   << notice("T", "C", 6, "meet") << true << 2;
    // "meeting" starts with both keys. "meet" sorts before "meeting", so its kind 1 is taken even
    // though its rule comes second.
    QTest::newRow("smallest matching key wins") << R"({"status":1,"busicTypes":[6],"noticeInfo":[
        {"targetType":2,"busicType":6,"key":["meeting"]},
        {"targetType":1,"busicType":6,"key":["meet"]}]})"
                                                << notice("T", "C", 6, "meeting") << true << 1;
}

// Each row gets its own manager, so no rules carry over from the row before.
void NotifyPolicyTest::decision()
{
    QFETCH(QString, policy);
    QFETCH(QString, text);

    NotifyManager manager;
    if (!policy.isEmpty()) {
        const std::optional<NoticePolicy> read = readPolicy(policy.toUtf8());
        // Stops here if the row's policy cannot be read, which would otherwise look like a wrong
        // decision.
        QVERIFY2(read, "policy literal does not parse");
        manager.setNoticePolicy(nullptr, *read);
    }
    NoticeMessage msg;
    QVERIFY(NoticeMessage::parse(text, &msg));
    const std::optional<NoticeKind> kind = manager.choosePopupKind(msg.busicType, msg.format);
    QTEST(kind.has_value(), "popup");
    // Without a pop-up, value_or gives TaskReminder, which has to be 0 to agree with the 0 in
    // those rows.
    QTEST(int(kind.value_or(NoticeKind::TaskReminder)), "kind");
}

// The second policy still lists type 2 but has no rules. If rules were merged, "task" would still
// find the old one and the last check would fail.
void NotifyPolicyTest::laterPolicyReplacesRules()
{
    NotifyManager manager;
    manager.setNoticePolicy(nullptr, policy(kTaskPolicy));
    QVERIFY(manager.choosePopupKind(2, QStringLiteral("task")));
    manager.setNoticePolicy(nullptr, policy(R"({"status":1,"busicTypes":[2]})"));
    QVERIFY(!manager.choosePopupKind(2, QStringLiteral("task")));
}

// Seconds become milliseconds only for whole numbers from 2 up; 1, negative numbers, fractions and
// strings give the default of 10000.
void NotifyPolicyTest::stayTime_data()
{
    QTest::addColumn<QJsonArray>("stayTimes"); // one policy each; null: no "stayTime"
    QTest::addColumn<int>("stayMs");

    QTest::newRow("never set") << QJsonArray {} << 10000;
    QTest::newRow("policy without stayTime") << QJsonArray {QJsonValue::Null} << 10000;
    QTest::newRow("1 s") << QJsonArray {1} << 10000;
    QTest::newRow("2 s") << QJsonArray {2} << 2000;
    QTest::newRow("5 s") << QJsonArray {5} << 5000;
    QTest::newRow("negative") << QJsonArray {-5} << 10000;
    QTest::newRow("fraction") << QJsonArray {4.5} << 10000;
    QTest::newRow("string") << QJsonArray {"5"} << 10000;
    // An absent stayTime keeps the 5 s already set, whereas the value 1 in the next row goes back
    // to the default.
    QTest::newRow("later policy without stayTime keeps it") << QJsonArray {5, QJsonValue::Null} << 5000;
    QTest::newRow("later policy with 1 resets it") << QJsonArray {5, 1} << 10000;
    // 2147484 s would be 2147484000 ms, 353 more than an int holds, so the result stops at
    // INT_MAX.
    QTest::newRow("too large for milliseconds") << QJsonArray {2147484} << INT_MAX;
}

void NotifyPolicyTest::stayTime()
{
    QFETCH(QJsonArray, stayTimes);
    NotifyManager manager;
    for (const QJsonValue &seconds : stayTimes) {
        QJsonObject forceNotice {{QStringLiteral("status"), 1}};
        // Null stands for a policy without the member, so nothing is inserted, not even a JSON
        // null.
        if (!seconds.isNull())
            forceNotice.insert(QStringLiteral("stayTime"), seconds);
        // value() throws if the policy is not readable, so a bad row cannot pass unnoticed.
        manager.setNoticePolicy(nullptr, readPolicy(QJsonDocument(forceNotice).toJson()).value());
    }
    QTEST(manager.stayMs(), "stayMs");
}

QTEST_GUILESS_MAIN(NotifyPolicyTest)
#include "tst_notify_policy.moc"
