// What a page's origin may use, from the rules and the answers kept in the permissions file.
#include "core/AppSettings.h"
#include "permissions/SitePermissions.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using Decision = SitePermissions::Decision;
// Needed before the types can be used as QTest columns and read back with QFETCH, which carry
// values by their metatype.
Q_DECLARE_METATYPE(PageFeature)
Q_DECLARE_METATYPE(SitePermissions::Decision)

namespace {
// Equals the service address set in initTestCase() apart from the trailing slash, so the rows also
// expect that slash not to matter.
const QUrl kService(QStringLiteral("http://127.0.0.1:8765"));
// Same host, different port: the port alone has to make it another site.
const QUrl kOther(QStringLiteral("http://127.0.0.1:9000"));
} // namespace

// Runs the static SitePermissions functions against a real file in a temporary configuration
// folder. initTestCase() points the environment there first, and init() then clears the answers
// before each test. decides() writes the file directly, to cover contents that remember() might
// not produce, while the other tests go through remember(), forget() and clearAll() and look at
// the results.
class TestSitePermissions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void decides_data();
    void decides();
    void keepsAnswersPrivatelyBesideTheSettings();
    void listsAndForgetsOneAnswer();
    void clearingAsksAgain();

private:
    QTemporaryDir m_config;
};

void TestSitePermissions::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Both variables have to be set before the first SitePermissions call, which comes from
    // init(), so that the user's own permissions file is not touched.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    qputenv("TARVIK_SERVICE_URL", "http://127.0.0.1:8765/");
    setAppSettings(nullptr);
}

// Also runs before each row of decides(). Without it, camera=allow from "both allowed" would still
// be there for "one of two allowed" and turn its Ask into Grant. The first call finds a fresh
// folder, so clearing nothing has to count as success.
void TestSitePermissions::init() { QVERIFY(SitePermissions::clearAll()); }

void TestSitePermissions::decides_data()
{
    QTest::addColumn<QUrl>("origin");
    QTest::addColumn<PageFeature>("feature");
    // "allow" / "deny" answers already given for this origin, as device=answer.
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<Decision>("decision");

    QTest::newRow("service notifications")
            << kService << PageFeature::Notifications << QStringList() << Decision::Grant;
    QTest::newRow("other site notifications")
            << kOther << PageFeature::Notifications << QStringList() << Decision::Deny;
    QTest::newRow("service microphone unanswered")
            << kService << PageFeature::Microphone << QStringList() << Decision::Ask;
    QTest::newRow("other site microphone") << kOther << PageFeature::Microphone << QStringList() << Decision::Deny;
    // The origin outweighs the file: an allow kept under another site's name still gives Deny, not
    // Ask.
    QTest::newRow("other site with a kept allow")
            << kOther << PageFeature::Camera << QStringList {QStringLiteral("camera=allow")} << Decision::Deny;
    // A feature outside the known ones is refused without a question, even for the service.
    QTest::newRow("service other feature") << kService << PageFeature::Other << QStringList() << Decision::Deny;
    QTest::newRow("both allowed") << kService << PageFeature::MicrophoneAndCamera
                                  << QStringList {QStringLiteral("microphone=allow"), QStringLiteral("camera=allow")}
                                  << Decision::Grant;
    // The camera has no answer yet, so the pair has to be asked about although the microphone is
    // allowed.
    QTest::newRow("one of two allowed") << kService << PageFeature::MicrophoneAndCamera
                                        << QStringList {QStringLiteral("microphone=allow")} << Decision::Ask;
    // One refusal decides for the pair, even beside an allow.
    QTest::newRow("one of two denied") << kService << PageFeature::MicrophoneAndCamera
                                       << QStringList {QStringLiteral("microphone=allow"),
                                                       QStringLiteral("camera=deny")}
                                       << Decision::Deny;
    // Same kept answers as the row above, but only the microphone is wanted, so the camera's deny
    // does not count.
    QTest::newRow("microphone from a call answer")
            << kService << PageFeature::Microphone
            << QStringList {QStringLiteral("microphone=allow"), QStringLiteral("camera=deny")} << Decision::Grant;
    // Answers that an earlier version kept for the screen are not taken: every share asks.
    QTest::newRow("screen with an old allow")
            << kService << PageFeature::Screen << QStringList {QStringLiteral("screen=allow")} << Decision::Ask;
    QTest::newRow("screen with an old deny")
            << kService << PageFeature::Screen << QStringList {QStringLiteral("screen=deny")} << Decision::Ask;
    QTest::newRow("screen and sound") << kService << PageFeature::ScreenWithAudio
                                      << QStringList {QStringLiteral("screen=allow"),
                                                      QStringLiteral("screen-audio=allow")}
                                      << Decision::Ask;
    QTest::newRow("other site screen") << kOther << PageFeature::Screen << QStringList() << Decision::Deny;
    // Text other than allow or deny counts as no answer, so it leads to Ask rather than to a
    // grant.
    QTest::newRow("unknown answer text") << kService << PageFeature::Camera
                                         << QStringList {QStringLiteral("camera=yes")} << Decision::Ask;
}

void TestSitePermissions::decides()
{
    QFETCH(QUrl, origin);
    QFETCH(PageFeature, feature);
    QFETCH(QStringList, kept);
    QFETCH(Decision, decision);
    {
        // The inner block destroys this QSettings before decide() runs, and its destructor writes
        // the pending values to the file.
        QSettings file(SitePermissions::filePath(), QSettings::IniFormat);
        file.beginGroup(QString::fromLatin1(QUrl::toPercentEncoding(origin.toString())));
        // "camera=deny" becomes the key camera with the value deny. An empty list writes nothing.
        for (const QString &entry : kept)
            file.setValue(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }
    QCOMPARE(SitePermissions::decide(origin, feature), decision);
}

void TestSitePermissions::keepsAnswersPrivatelyBesideTheSettings()
{
    QCOMPARE(SitePermissions::filePath(), m_config.filePath(QStringLiteral("BREVANTA/Tarvik-permissions.ini")));
    // One answer for the pair has to count for each device alone, as the separate Camera and
    // Microphone checks below show.
    SitePermissions::remember(kService, PageFeature::MicrophoneAndCamera, true);
    SitePermissions::remember(kService, PageFeature::Screen, false);
    // Answers for other sites are never kept.
    SitePermissions::remember(kOther, PageFeature::Camera, true);

    // Qt reports the owner's rights and the current user's rights as separate flags, so mode 0600
    // shows up as these four. Any right for group or others makes the comparison fail.
    QCOMPARE(QFileInfo(SitePermissions::filePath()).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(SitePermissions::decide(kService, PageFeature::Camera), Decision::Grant);
    QCOMPARE(SitePermissions::decide(kService, PageFeature::Microphone), Decision::Grant);
    // The refusal given above for the screen must have no effect: Deny here would mean that it was
    // kept.
    QCOMPARE(SitePermissions::decide(kService, PageFeature::Screen), Decision::Ask);
    // QUrl lowers the case of the scheme itself, but the trailing slash stays as a path, and the
    // lookup has to find the same origin all the same.
    QCOMPARE(SitePermissions::decide(QUrl(QStringLiteral("HTTP://127.0.0.1:8765/")), PageFeature::Camera),
             Decision::Grant);
    QSettings file(SitePermissions::filePath(), QSettings::IniFormat);
    // There is one group per origin, so a second one would mean that the answer for kOther was
    // written.
    QCOMPARE(file.childGroups().size(), 1);
    // The settings file holds none of it.
    QVERIFY(!QFileInfo::exists(m_config.filePath(QStringLiteral("BREVANTA/Tarvik.conf"))));
}

void TestSitePermissions::listsAndForgetsOneAnswer()
{
    SitePermissions::remember(kService, PageFeature::MicrophoneAndCamera, true);
    // Replaces the camera half of the answer before it, so two entries are expected and not three.
    SitePermissions::remember(kService, PageFeature::Camera, false);
    const QList<SitePermissions::StoredAnswer> answers = SitePermissions::storedAnswers();
    // Guards the at() calls below, which need both entries. The list is expected to have the
    // microphone first, then the camera.
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0).origin, kService);
    QCOMPARE(answers.at(0).device, QStringLiteral("microphone"));
    QVERIFY(answers.at(0).allowed);
    QCOMPARE(answers.at(1).device, QStringLiteral("camera"));
    QVERIFY(!answers.at(1).allowed);

    // Forgetting takes a device name as storedAnswers() reports it, not a PageFeature. The camera
    // goes back to Ask, not Deny, and the microphone's answer stays.
    QVERIFY(SitePermissions::forget(kService, QStringLiteral("camera")));
    QCOMPARE(SitePermissions::decide(kService, PageFeature::Camera), Decision::Ask);
    QCOMPARE(SitePermissions::decide(kService, PageFeature::Microphone), Decision::Grant);
    QCOMPARE(SitePermissions::storedAnswers().size(), 1);
}

void TestSitePermissions::clearingAsksAgain()
{
    SitePermissions::remember(kService, PageFeature::Microphone, false);
    QCOMPARE(SitePermissions::decide(kService, PageFeature::Microphone), Decision::Deny);
    QVERIFY(SitePermissions::clearAll());
    // The file itself has to be gone, not just emptied.
    QVERIFY(!QFileInfo::exists(SitePermissions::filePath()));
    QCOMPARE(SitePermissions::decide(kService, PageFeature::Microphone), Decision::Ask);
    // Notifications for the service are granted by rule and not by a kept answer, so clearing does
    // not change them.
    QCOMPARE(SitePermissions::decide(kService, PageFeature::Notifications), Decision::Grant);
}

// No window is needed here, so the tests run on a QCoreApplication without a display.
QTEST_GUILESS_MAIN(TestSitePermissions)
#include "tst_permissions_site.moc"
