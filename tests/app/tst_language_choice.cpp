// The language the client starts in, from the stored "currentLang" and the environment's
// locale, and what that language installs: the client's own texts, Qt's, the locale and the
// languages pages are asked in.
#include "app/QtTranslations.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class LanguageChoiceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QString storePath() const { return m_home.path() + QStringLiteral("/config/BREVANTA/Tarvik.conf"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
        qputenv("TARVIK_KEYRING", "off");
    }

    void storedChoiceAndLocale_data()
    {
        QTest::addColumn<int>("currentLang"); // -1: nothing stored
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcMessages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<bool>("english");

        const int automatic = 0;
        const int english = 2;
        const struct
        {
            const char *name;
            int setting;
        } settings[] = {{"自动检查", automatic}, {"简体中文", 1}, {"English", english}};
        const struct
        {
            const char *name;
            QByteArray lcAll;
            bool automaticIsEnglish;
        } locales[] = {{"en_US", "en_US.UTF-8", true},
                       {"zh_CN", "zh_CN.UTF-8", false},
                       {"C", "C", false},
                       {"POSIX", "POSIX", false}};
        for (const auto &setting : settings)
            for (const auto &locale : locales)
                QTest::addRow("%s, %s", setting.name, locale.name)
                        << setting.setting << locale.lcAll << QByteArray() << QByteArray()
                        << (setting.setting == english || (setting.setting == automatic && locale.automaticIsEnglish));

        // The first start: no store yet, so automatic.
        QTest::newRow("no store, en_GB") << -1 << QByteArray("en_GB.UTF-8") << QByteArray() << QByteArray() << true;
        QTest::newRow("no store, C.UTF-8") << -1 << QByteArray("C.UTF-8") << QByteArray() << QByteArray() << false;
        // Messages take LC_ALL over LC_MESSAGES over LANG.
        QTest::newRow("LC_MESSAGES over LANG")
                << automatic << QByteArray() << QByteArray("en_US.UTF-8") << QByteArray("zh_CN.UTF-8") << true;
        QTest::newRow("LANG alone") << automatic << QByteArray() << QByteArray() << QByteArray("en_US") << true;
        QTest::newRow("LC_ALL over LANG")
                << automatic << QByteArray("C") << QByteArray() << QByteArray("en_US.UTF-8") << false;
        QTest::newRow("nothing set") << automatic << QByteArray() << QByteArray() << QByteArray() << false;
        // Esperanto starts with an "e" too.
        QTest::newRow("eo") << automatic << QByteArray("eo.UTF-8") << QByteArray() << QByteArray() << false;
    }

    void storedChoiceAndLocale()
    {
        QFETCH(int, currentLang);
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcMessages);
        QFETCH(QByteArray, lang);
        QFETCH(bool, english);

        {
            // Through QSettings, which keeps what it read of a file that looks unchanged.
            QSettings store(storePath(), QSettings::IniFormat);
            store.clear();
            if (currentLang >= 0)
                store.setValue(QStringLiteral("OtherSettings/currentLang"), currentLang);
        }
        const QList<QPair<const char *, QByteArray>> environment {
                {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
        for (const auto &variable : environment) {
            if (variable.second.isEmpty())
                qunsetenv(variable.first);
            else
                qputenv(variable.first, variable.second);
        }

        const QtTranslations::Language language = QtTranslations::stored();
        QCOMPARE(language == QtTranslations::Language::English, english);

        // What the language installs, through the real catalogues.
        QtTranslations translations(qApp, language);
        const auto text
                = [](const char *context, const char *source) { return QCoreApplication::translate(context, source); };
        if (english) {
            QCOMPARE(translations.loaded(), QStringList {"tarvik_en"});
            QCOMPARE(text("MainWindow", "文件(&F)"), QStringLiteral("&File"));
            QCOMPARE(text("SysSettingWindow", "系统设置"), QStringLiteral("Settings"));
            QCOMPARE(text("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
            QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
            QCOMPARE(translations.acceptLanguage(), QStringLiteral("en-US,en"));
        } else {
            QCOMPARE(translations.loaded(), (QStringList {"qtbase_zh_CN", "qtwebengine_zh_CN", "zh_CN"}));
            QCOMPARE(text("MainWindow", "文件(&F)"), QStringLiteral("文件(&F)"));
            QCOMPARE(text("SysSettingWindow", "系统设置"), QStringLiteral("系统设置"));
            QCOMPARE(text("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
            QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
            QCOMPARE(translations.acceptLanguage(), QStringLiteral("zh-CN"));
        }
    }

    void removedAgain()
    {
        {
            QtTranslations translations(qApp, QtTranslations::Language::English);
            QCOMPARE(QCoreApplication::translate("MainWindow", "退出"), QStringLiteral("Quit"));
        }
        QCOMPARE(QCoreApplication::translate("MainWindow", "退出"), QStringLiteral("退出"));
    }
};

QTEST_GUILESS_MAIN(LanguageChoiceTest)
#include "tst_language_choice.moc"
