/*
 * Checks how settings pass between the AppSettings record and the INI file on disk, in both
 * directions, and which access modes the file and its folder end up with. The set-up points the
 * config folder at a temporary one before anything is read, and the store file is removed before
 * each test, so no test sees values another one stored. The tests write raw INI text or call the
 * writers, load into a fresh record and compare its fields, or look at the file's bytes and mode
 * directly. The last one covers the service address taken from the environment.
 */
#include "core/AppSettings.h"
#include "core/SettingsStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The loader and writers against a real store file in a private config folder.
class SettingsStoreTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Must name the same file the store itself uses; otherwise the tests would write one file
    // while the loader reads another.
    QString storePath() const { return m_home.path() + QStringLiteral("/config/BREVANTA/Tarvik.conf"); }
    QByteArray storeBytes() const
    {
        QFile file(storePath());
        // A file that cannot be opened reads as empty, so a store that was never created counts as
        // one with nothing in it.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeStore(const QByteArray &ini)
    {
        // QFile creates the file but not the folders above it, and the first test to write may
        // find none.
        QDir().mkpath(QFileInfo(storePath()).path());
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ini);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Both must be in place before the first QSettings caches its paths.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
        qputenv("TARVIK_KEYRING", "off");
        // An address left in the caller's environment would change serviceBaseUrl(), which a row
        // of loadsStoredValues_data takes as its expected value.
        qunsetenv("TARVIK_SERVICE_URL");
    }
    // Qt Test calls this before each data row too, not just once per function. Removing a file
    // that does not exist only returns false.
    void init() { QFile::remove(storePath()); }

    void emptyStoreKeepsDefaultsAndWritesNothing()
    {
        AppSettings settings;
        SettingsStore::load(settings);
        // A second record that was never loaded supplies the expected main page, so the address is
        // not repeated here.
        const AppSettings defaults;
        QCOMPARE(settings.isSysNotice, true);
        QCOMPARE(settings.allowSavePassword, true);
        QCOMPARE(settings.updateMode, 2);
        QCOMPARE(settings.proxyPort, 80);
        QCOMPARE(settings.openSoftware, QStringLiteral("Ctrl+Alt+R"));
        QCOMPARE(settings.font, QStringLiteral("微软雅黑"));
        QCOMPARE(settings.defaultMainPage, defaults.defaultMainPage);
        // Loading from an empty store must not write the defaults back. Trimming lets a file of
        // blank lines pass as empty.
        QVERIFY(storeBytes().trimmed().isEmpty());
    }

    void loadsStoredValues_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("field");
        // QVariant lets rows for bool, int and string fields share one column.
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("bool") << QByteArray("[GeneralSettings]\nisQuitWhenClose=true\n") << "isQuitWhenClose"
                              << QVariant(true);
        QTest::newRow("int") << QByteArray("[SoftwareUpdateSettings]\nupdateMode=0\n") << "updateMode" << QVariant(0);
        // A value that is present but no number becomes 0; it does not fall back to the default
        // port of 80.
        QTest::newRow("int that does not convert")
                << QByteArray("[NetworkProxySettings]\nproxyPort=abc\n") << "proxyPort" << QVariant(0);
        QTest::newRow("string") << QByteArray("[ShortCutSettings]\nopenSoftware=Ctrl+Alt+K\n") << "openSoftware"
                                << QVariant(QStringLiteral("Ctrl+Alt+K"));
        // An empty value counts as not set, so the field holds the service address rather than an
        // empty string.
        QTest::newRow("empty main page keeps the built-in address")
                << QByteArray("[OtherSettings]\ndefaultMainPage=\ncurrentLang=1\n") << "defaultMainPage"
                << QVariant(serviceBaseUrl());
        QTest::newRow("main page") << QByteArray("[OtherSettings]\ndefaultMainPage=https://other.example/\n")
                                   << "defaultMainPage" << QVariant(QStringLiteral("https://other.example/"));
        // The name is a real setting, but only its proper group counts: writersKeepLogicalTypes
        // stores it under GeneralSettings and gets it back.
        QTest::newRow("unknown group ignored")
                << QByteArray("[Elsewhere]\nisAutoRun=true\n") << "isAutoRun" << QVariant(false);
    }
    void loadsStoredValues()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        writeStore(ini);
        AppSettings s;
        SettingsStore::load(s);
        // Maps the names used in the rows to the loaded fields. A row for another field needs an
        // entry here as well, or value() returns an invalid QVariant.
        const QMap<QString, QVariant> fields {{"isQuitWhenClose", s.isQuitWhenClose},
                                              {"updateMode", s.updateMode},
                                              {"proxyPort", s.proxyPort},
                                              {"openSoftware", s.openSoftware},
                                              {"defaultMainPage", s.defaultMainPage},
                                              {"isAutoRun", s.isAutoRun}};
        QCOMPARE(fields.value(field), expected);
    }

    void otherSettingsGainsCurrentLanguage()
    {
        // The group exists but has no currentLang, the case in which the load itself adds to the
        // file.
        writeStore("[OtherSettings]\nallowSavePassword=false\n");
        AppSettings settings;
        SettingsStore::load(settings);
        QCOMPARE(settings.allowSavePassword, false);
        QSettings store(storePath(), QSettings::IniFormat);
        QCOMPARE(store.value(QStringLiteral("OtherSettings/currentLang")).toInt(), 0);
        // toInt() gives 0 for an absent key as well, so only this check proves that the entry was
        // written.
        QVERIFY(store.contains(QStringLiteral("OtherSettings/currentLang")));
    }

    void clearProxyPasswordIsShownAndNoLongerStoredInClear()
    {
        writeStore("[NetworkProxySettings]\nproxyMode=2\nproxyPassword=hunter2-secret\n");
        AppSettings settings;
        SettingsStore::load(settings);
        // A password found in clear text is still accepted as it stands; the save below is what
        // replaces it in the file.
        QCOMPARE(settings.proxyPassword, QStringLiteral("hunter2-secret"));

        SettingsStore::saveGroup(
                QStringLiteral("NetworkProxySettings"),
                {{QStringLiteral("proxyMode"), 2}, {QStringLiteral("proxyPassword"), settings.proxyPassword}});
        // Searching the raw bytes finds the clear text under whatever key it might have been left.
        QVERIFY(!storeBytes().contains("hunter2-secret"));

        // A new record, so that the value still held in the first one cannot hide a failed read:
        // what is stored now has to turn back into the same text.
        AppSettings reloaded;
        SettingsStore::load(reloaded);
        QCOMPARE(reloaded.proxyPassword, QStringLiteral("hunter2-secret"));
    }

    void writersKeepLogicalTypes()
    {
        // Mind the argument order of the two writers: save takes key, group, value, while
        // saveGroup takes the group first and then its entries.
        SettingsStore::save(QStringLiteral("clearCacheVersion"), QStringLiteral("OtherSettings"), QStringLiteral("7"));
        SettingsStore::saveGroup(QStringLiteral("GeneralSettings"),
                                 {{QStringLiteral("isSysNotice"), false}, {QStringLiteral("isAutoRun"), true}});
        AppSettings settings;
        SettingsStore::load(settings);
        QCOMPARE(settings.clearCacheVersion, QStringLiteral("7"));
        QCOMPARE(settings.isSysNotice, false);
        QCOMPARE(settings.isAutoRun, true);
        // The keys land in alphabetical order although isSysNotice was passed first. An absent key
        // would give -1, but both were just read back with values other than their defaults.
        QVERIFY(storeBytes().indexOf("isAutoRun") < storeBytes().indexOf("isSysNotice"));
    }

    // It holds the proxy host and user name: owner-only from the first save on, and a file
    // an older version left readable to others is narrowed.
    void storeFileIsPrivate()
    {
        SettingsStore::save(QStringLiteral("proxyHost"), QStringLiteral("NetworkProxySettings"),
                            QStringLiteral("proxy.example"));
        const auto mode = [this] {
            struct stat info;
            // The mask drops the file type bits, leaving for instance 0600. A failed stat gives
            // -1, which equals no mode.
            return ::stat(QFile::encodeName(storePath()).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
        };
        QCOMPARE(mode(), 0600);

        // These flags make the mode 0644. No save follows, so the load alone has to bring it back
        // to 0600.
        QVERIFY(QFile::setPermissions(storePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        AppSettings settings;
        SettingsStore::load(settings);
        QCOMPARE(settings.proxyHost, QStringLiteral("proxy.example"));
        QCOMPARE(mode(), 0600);
    }

    // Whatever the session's umask: the organisation's folder 0700 (also one left open by an
    // older version), the file 0600.
    void modesUnderAnOpenUmask_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("new folder") << false;
        QTest::newRow("folder left open") << true;
    }
    void modesUnderAnOpenUmask()
    {
        QFETCH(bool, folderExists);
        const QString folder = QFileInfo(storePath()).path();
        // Removing just the store file, as init() does, would leave the folder of an earlier test,
        // and the save would not have to create one.
        QVERIFY(QDir(folder).removeRecursively());
        if (folderExists) {
            QVERIFY(QDir().mkpath(folder));
            // The mode is set explicitly because mkpath creates folders under the current umask,
            // which would usually take the write bits for others away.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        }
        // With a umask of 0 nothing is masked off, so the modes checked below can only come from
        // the writer. The umask belongs to the whole process and is put back right after the save,
        // before a check can leave the test.
        const mode_t previous = ::umask(0);
        SettingsStore::save(QStringLiteral("proxyHost"), QStringLiteral("NetworkProxySettings"),
                            QStringLiteral("proxy.example"));
        ::umask(previous);
        const auto mode = [](const QString &path) {
            struct stat info;
            // Unlike the mask in storeFileIsPrivate, 07777 keeps the set-id and sticky bits, so a
            // folder with one of them would not equal 0700.
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        QCOMPARE(mode(folder), 0700);
        QCOMPARE(mode(storePath()), 0600);
        QVERIFY(storeBytes().contains("proxy.example"));
    }

    void serviceUrlRules_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("valid");
        QTest::newRow("slash appended") << QByteArray("http://127.0.0.1:8765") << "http://127.0.0.1:8765/" << true;
        QTest::newRow("kept") << QByteArray("https://team.example/app/") << "https://team.example/app/" << true;
        // A value that is no usable address still gets its slash and comes back as the base; only
        // serviceUrlError() tells it from a good one.
        QTest::newRow("not a url") << QByteArray("not a url") << "not a url/" << false;
        QTest::newRow("ftp") << QByteArray("ftp://team.example/") << "ftp://team.example/" << false;
    }
    void serviceUrlRules()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, base);
        QFETCH(bool, valid);
        // Set per row within one process, so the address has to be read from the environment at
        // each call and not remembered from the first.
        qputenv("TARVIK_SERVICE_URL", value);
        QCOMPARE(serviceBaseUrl(), base);
        QCOMPARE(serviceUrlError().isEmpty(), valid);
        qunsetenv("TARVIK_SERVICE_URL");
    }
};

// Nothing here needs a widget, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_settings_store.moc"
