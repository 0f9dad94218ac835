// The manifest's members with their type rules, and the two version comparisons.
#include "update/VersionManifest.h"

#include <QtTest>

namespace {

// An empty member shows as "-", so the pieces between the bars keep their places. A missing string
// and an empty one look alike here.
QString text(const QString &value) { return value.isEmpty() ? QStringLiteral("-") : value; }

// Starts from the word "policy" and appends what is set, so a policy without further members still
// shows, as in the row for status 1.0.
QString describe(const NoticePolicy &policy)
{
    QStringList parts {QStringLiteral("policy")};
    if (policy.stayMs)
        parts << QStringLiteral("stay %1 ms").arg(*policy.stayMs);
    // The types keep the order of the JSON list: [2,"6"] comes out as "types 2,0", where the text
    // "6" has been read as 0 and not dropped.
    if (!policy.popupBusicTypes.isEmpty()) {
        QStringList types;
        for (int type : policy.popupBusicTypes)
            types << QString::number(type);
        parts << QStringLiteral("types ") + types.join(QLatin1Char(','));
    }
    // The expected texts rely on this loop meeting the keys in sorted order: "2-t*" is printed
    // before "6-meet", although the JSON of the "policy rules" row names meet first.
    for (auto it = policy.popupKeys.cbegin(); it != policy.popupKeys.cend(); ++it)
        parts << QStringLiteral("%1 as %2").arg(it.key()).arg(int(it.value()));
    return parts.join(QLatin1Char(' '));
}

// One line per manifest, so that a row shows every member the client takes from it.
QString describe(const std::optional<VersionManifest> &m)
{
    if (!m)
        return QStringLiteral("not a manifest");
    QStringList parts;
    parts << (m->hasGlobal ? QStringLiteral("global") : QStringLiteral("no global"));
    if (m->noticePolicy)
        parts << describe(*m->noticePolicy);
    if (m->noticeStayTime)
        parts << QStringLiteral("notice time %1").arg(*m->noticeStayTime);
    if (m->checkUpdateInterval)
        parts << QStringLiteral("interval %1").arg(*m->checkUpdateInterval);
    // Cache, platform and rollout are printed below this return, so a manifest without a version
    // ends with the members of global.
    if (!m->hasVersion)
        return parts.join(QLatin1String(", "));
    parts << QStringLiteral("version");
    // hasCache is tested apart from the two texts: a cache whose members have the wrong types
    // prints "cache -|-", an empty one prints nothing.
    if (m->hasCache)
        parts << QStringLiteral("cache %1|%2").arg(text(m->cacheClear), text(m->cacheVer));
    // The word linux is fixed here and must agree with the platform name that read() passes, or
    // the line would mislabel the values.
    if (m->hasPlatform)
        parts << QStringLiteral("linux %1|%2|%3|%4")
                         .arg(text(m->latestVersion), text(m->mainPage), text(m->updateFlag), text(m->updateUrl));
    // A rollout of 1 is left out, so a full rollout, a missing one and one given as text end in
    // the same line.
    if (m->rollout < 1)
        parts << QStringLiteral("rollout %1").arg(m->rollout);
    return parts.join(QLatin1String(", "));
}

} // namespace

// Each test works on a table: the slot ending in _data fills it, and Qt Test calls the slot of the
// same name once for each row. QFETCH finds a cell by column name and type, so both must agree
// with addColumn.
class TestVersionManifest : public QObject
{
    Q_OBJECT
private slots:
    // The JSON is wrapped in QByteArray because Qt Test stores a bare literal as a QString, which
    // would not fit the column. The expected text can stay a literal for the same reason.
    void read_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");

        QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>") << "not a manifest";
        QTest::newRow("cut off") << QByteArray(R"({"version":{"linux":{)") << "not a manifest";
        QTest::newRow("empty body") << QByteArray() << "not a manifest";
        // Valid JSON that is not an object passes as a manifest with nothing in it, while text
        // that does not parse gives no manifest.
        QTest::newRow("array") << QByteArray("[1, 2]") << "no global";
        QTest::newRow("empty object") << QByteArray("{}") << "no global";
        // stayTime comes out multiplied by 1000, 5 as 5000 ms, while noticeStayTime keeps its
        // number. The member "other" leaves no trace.
        QTest::newRow("everything")
                << QByteArray(R"({"global":{"forceNotice":{"status":1,"stayTime":5},
                              "systemInfo":{"noticeStayTime":7,"checkUpdateInterval":3600}},
                              "version":{"cache":{"clear":"true","ver":"2.1"},
                              "linux":{"latest-version":"1.9.5","main-page":"https:\/\/a.example\/",
                              "updateflag":"force","update-url":"https:\/\/a.example\/t.run"}},
                              "other":{"ignored":true}})")
                // (JSON's "\/" keeps a double slash out of the raw strings, which moc would take for a comment.)
                << "global, policy stay 5000 ms, notice time 7, interval 3600, version, cache true|2.1, "
                   "linux 1.9.5|https://a.example/|force|https://a.example/t.run";
        // Presence is enough for hasGlobal, even with a number in place of the object.
        QTest::newRow("global not an object") << QByteArray(R"({"global":7})") << "global";
        QTest::newRow("status 1.0 is the number 1")
                << QByteArray(R"({"global":{"forceNotice":{"status":1.0}}})") << "global, policy";
        // A status of "1", 2 or true is not the number 1 and leaves no policy.
        QTest::newRow("status as text") << QByteArray(R"({"global":{"forceNotice":{"status":"1"}}})") << "global";
        QTest::newRow("status 2") << QByteArray(R"({"global":{"forceNotice":{"status":2}}})") << "global";
        QTest::newRow("status true") << QByteArray(R"({"global":{"forceNotice":{"status":true}}})") << "global";
        // Without a status the policy is dropped whole, busicTypes included.
        QTest::newRow("no status") << QByteArray(R"({"global":{"forceNotice":{"busicTypes":[2]}}})") << "global";
        // 60 is the lowest interval taken, and 59 is dropped, not raised to it. The notice time of
        // 3 is what a systemInfo without a usable noticeStayTime gives.
        QTest::newRow("interval 59") << QByteArray(R"({"global":{"systemInfo":{"checkUpdateInterval":59}}})")
                                     << "global, notice time 3";
        QTest::newRow("interval 60") << QByteArray(R"({"global":{"systemInfo":{"checkUpdateInterval":60}}})")
                                     << "global, notice time 3, interval 60";
        QTest::newRow("interval as text")
                << QByteArray(R"({"global":{"systemInfo":{"checkUpdateInterval":"3600"}}})") << "global, notice time 3";
        // 90.5 is above the minimum but not a whole number, so it is refused and not rounded.
        QTest::newRow("interval with a fraction")
                << QByteArray(R"({"global":{"systemInfo":{"checkUpdateInterval":90.5}}})") << "global, notice time 3";
        // A stayTime of 1 gives 10000 ms here, not 1000. Each accepted key is stored as busicType,
        // a hyphen and the key, with targetType as its value: the first entry keeps 6-meet and
        // loses the empty key and the number 3. The last three entries give nothing: one has
        // targetType -1, one has none, and one has text in place of the key array.
        QTest::newRow("policy rules") << QByteArray(
                R"({"global":{"forceNotice":{"status":1,"stayTime":1,"busicTypes":[2,"6"],"noticeInfo":[
                              {"targetType":2,"busicType":6,"key":["meet","",3]},{"targetType":5,"busicType":2,"key":["t*"]},
                              {"targetType":-1,"busicType":2,"key":["x"]},{"busicType":2,"key":["y"]},
                              {"targetType":0,"busicType":2,"key":"z"}]}}})")
                                      << "global, policy stay 10000 ms types 2,0 2-t* as 5 6-meet as 2";
        // 2147484 times 1000 is 2147484000, above the largest 32-bit int, so the value stops at
        // 2147483647 instead of overflowing.
        QTest::newRow("stay time in milliseconds, capped")
                << QByteArray(R"({"global":{"forceNotice":{"status":1,"stayTime":2147484}}})")
                << "global, policy stay 2147483647 ms";
        QTest::newRow("notice time as text")
                << QByteArray(R"({"global":{"systemInfo":{"noticeStayTime":"5"}}})") << "global, notice time 3";
        // Unlike a stayTime of 1, a notice time of 1 is kept as it is.
        QTest::newRow("notice time 1") << QByteArray(R"({"global":{"systemInfo":{"noticeStayTime":1}}})")
                                       << "global, notice time 1";
        // A systemInfo of the wrong type still brings the default of 3; with no systemInfo at all,
        // as in the status rows, no notice time is printed.
        QTest::newRow("systemInfo not an object")
                << QByteArray(R"({"global":{"systemInfo":7}})") << "global, notice time 3";
        // null counts as no version, but text in its place counts as a version with nothing in it.
        QTest::newRow("version null") << QByteArray(R"({"version":null})") << "no global";
        QTest::newRow("version not an object") << QByteArray(R"({"version":"1.9.5"})") << "no global, version";
        QTest::newRow("empty cache") << QByteArray(R"({"version":{"cache":{}}})") << "no global, version";
        // Members of the wrong type still make the cache count as present, just with empty texts.
        // The platform rows below follow the same rule.
        QTest::newRow("cache members of other types")
                << QByteArray(R"({"version":{"cache":{"clear":true,"ver":3}}})") << "no global, version, cache -|-";
        QTest::newRow("only the Windows member")
                << QByteArray(R"({"version":{"win":{"latest-version":"1.9.5"}}})") << "no global, version";
        QTest::newRow("empty platform") << QByteArray(R"({"version":{"linux":{}}})") << "no global, version";
        QTest::newRow("platform members of other types") << QByteArray(
                R"({"version":{"linux":{"latest-version":1.95,"main-page":false,"updateflag":null,"update-url":["x"]}}})")
                                                         << "no global, version, linux -|-|-|-";
        QTest::newRow("rollout a quarter")
                << QByteArray(R"({"version":{"linux":{"latest-version":"1.9.5","rollout":0.25}}})")
                << "no global, version, linux 1.9.5|-|-|-, rollout 0.25";
        QTest::newRow("rollout 0") << QByteArray(R"({"version":{"linux":{"latest-version":"1.9.5","rollout":0}}})")
                                   << "no global, version, linux 1.9.5|-|-|-, rollout 0";
        // -2 is raised to 0 and still printed. In the next row 7 counts as a full rollout, which
        // describe() omits.
        QTest::newRow("rollout below 0") << QByteArray(
                R"({"version":{"linux":{"latest-version":"1.9.5","rollout":-2}}})")
                                         << "no global, version, linux 1.9.5|-|-|-, rollout 0";
        QTest::newRow("rollout above 1 is all")
                << QByteArray(R"({"version":{"linux":{"latest-version":"1.9.5","rollout":7}}})")
                << "no global, version, linux 1.9.5|-|-|-";
        QTest::newRow("rollout as text is all")
                << QByteArray(R"({"version":{"linux":{"latest-version":"1.9.5","rollout":"0.25"}}})")
                << "no global, version, linux 1.9.5|-|-|-";
    }
    void read()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // Comparing the whole line catches a member that should have been refused as well as one
        // that got lost.
        QCOMPARE(describe(VersionManifest::read(json, QStringLiteral("linux"))), expected);
    }

    // Each latest is compared with the fixed 1.9.4 in compareVersions().
    void compareVersions_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<int>("offer");
        const int none = int(VersionOffer::None), malformed = int(VersionOffer::Malformed),
                  upToDate = int(VersionOffer::UpToDate), newer = int(VersionOffer::Newer);
        QTest::newRow("same") << "1.9.4" << upToDate;
        QTest::newRow("patch newer") << "1.9.5" << newer;
        // The pieces compare as numbers; as text, "1.10.0" would sort before "1.9.4".
        QTest::newRow("minor 10") << "1.10.0" << newer;
        QTest::newRow("older") << "1.9.3" << upToDate;
        QTest::newRow("major newer") << "2.0.0" << newer;
        // Numbers with a dot but fewer than three pieces are malformed, while "2" without a dot is
        // no offer at all.
        QTest::newRow("two pieces") << "1.9" << malformed;
        QTest::newRow("dots only") << ".." << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("no dot") << "2" << none;
        QTest::newRow("fourth piece ignored") << "1.9.4.7" << upToDate;
        // Only plain numbers with dots are an offer.
        QTest::newRow("empty piece") << "1..9.5" << none;
        QTest::newRow("words") << "a.b.c" << none;
        QTest::newRow("trailing text") << "9.3.sh" << none;
        QTest::newRow("suffix") << "1.9.5-beta" << none;
        QTest::newRow("leading zero") << "01.9.5" << none;
        QTest::newRow("leading space") << " 1.9.5" << none;
        QTest::newRow("trailing dot") << "1.9.5." << none;
        QTest::newRow("sign") << "+1.9.5" << none;
        // Numbers, not bit fields: a large patch does not spill into the minor number.
        QTest::newRow("patch 261 of 1.8") << "1.8.261" << upToDate;
        // With one byte for each piece, 1.9.4 would pack to 65536 + 2304 + 4 = 67844. The patch
        // 70000 here, and 1.8.261 at 67845, would then wrongly look newer.
        QTest::newRow("patch 70000 of 0.0") << "0.0.70000" << upToDate;
        QTest::newRow("patch 40") << "1.9.40" << newer;
        // Cut to one byte, 256 would become 0 and this offer would look older than 1.9.4.
        QTest::newRow("minor 256") << "1.256.0" << newer;
        // This major number does not fit in 64 bits, so the comparison has to work without a plain
        // integer conversion.
        QTest::newRow("long major") << "100000000000000000000.0.0" << newer;
    }
    void compareVersions()
    {
        QFETCH(QString, latest);
        QFETCH(int, offer);
        // The leading :: is needed because the slot of the same name hides the free function
        // inside this class. Both sides are ints to match the column.
        QCOMPARE(int(::compareVersions(latest, QStringLiteral("1.9.4"))), offer);
    }

    void versionInName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::newRow("installer") << "tarvik-setup-1.9.5.sh"
                                   << "1.9.5";
        QTest::newRow("whole run") << "tarvik-setup-1.9.3.sh"
                                   << "1.9.3";
        QTest::newRow("four numbers") << "tarvik-1.9.5.2.sh"
                                      << "1.9.5.2";
        // 86 and 64 have no dot beside them, so they do not count as a second version.
        QTest::newRow("undotted numbers beside") << "tarvik-setup-1.9.5-x86_64.sh"
                                                 << "1.9.5";
        QTest::newRow("leading dot") << "tarvik.1.9.5-setup"
                                     << "1.9.5";
        // The text is returned as found. compareVersions() is the one that refuses it, as its rows
        // for "01.9.5" and "1..9.5" show.
        QTest::newRow("leading zero kept") << "tarvik-setup-01.9.5.sh"
                                           << "01.9.5";
        QTest::newRow("no version") << "tarvik-setup.sh"
                                    << "";
        // With two candidates neither is chosen, and the result is empty as if there were none.
        QTest::newRow("two versions") << "tarvik-1.9.5-from-1.9.4.sh"
                                      << "";
        QTest::newRow("empty piece kept") << "tarvik-1..9.5.sh"
                                          << "1..9.5";
    }
    void versionInName()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QCOMPARE(::versionInName(name), version);
    }

    // stored is the version kept from before and ver the one now offered; clearing is due when ver
    // is the greater.
    void cookieClearing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("ver");
        QTest::addColumn<bool>("due");
        QTest::newRow("2 -> 3") << "2"
                                << "3" << true;
        QTest::newRow("2 -> 2") << "2"
                                << "2" << false;
        QTest::newRow("3 -> 2") << "3"
                                << "2" << false;
        // With nothing stored, a numeric ver above zero is due, but an empty one or a word is not.
        QTest::newRow("nothing -> 1") << ""
                                      << "1" << true;
        QTest::newRow("nothing -> empty") << ""
                                          << "" << false;
        QTest::newRow("nothing -> word") << ""
                                         << "x" << false;
        QTest::newRow("1.2 -> 1.3") << "1.2"
                                    << "1.3" << true;
        // With a dot on both sides the first two pieces are compared, 1.2 with 1.2, so the 9 makes
        // no difference.
        QTest::newRow("1.2 -> 1.2.9: two pieces count") << "1.2"
                                                        << "1.2.9" << false;
        QTest::newRow("1.2 -> 2.0") << "1.2"
                                    << "2.0" << true;
        QTest::newRow("1.2 -> 1.1") << "1.2"
                                    << "1.1" << false;
        QTest::newRow("nothing -> 0.1") << ""
                                        << "0.1" << true;
        QTest::newRow("2.1 -> 2.1") << "2.1"
                                    << "2.1" << false;
        // When just one side has two pieces, the first pieces decide: 3 against 2 is due, and 1
        // against 2 in the next row is not.
        QTest::newRow("2 -> 3.0: first pieces") << "2"
                                                << "3.0" << true;
        QTest::newRow("2 -> 1.5: first pieces") << "2"
                                                << "1.5" << false;
        QTest::newRow("1.2 -> 3.: first pieces") << "1.2"
                                                 << "3." << true;
        // A ver without a dot is compared as a whole integer. The stored "1.2" is not an integer
        // and reads as 0, so 2 is greater.
        QTest::newRow("1.2 -> 2: integers, 1.2 reads 0") << "1.2"
                                                         << "2" << true;
    }
    void cookieClearing()
    {
        QFETCH(QString, stored);
        QFETCH(QString, ver);
        QFETCH(bool, due);
        // The call takes ver first, the reverse of the column order. Swapping them would turn "3
        // -> 2" into a clearing.
        QCOMPARE(cookieClearingDue(ver, stored), due);
    }
};

// These tests need no widgets, so they run on a QCoreApplication without a display.
QTEST_GUILESS_MAIN(TestVersionManifest)
#include "tst_version_manifest.moc"
