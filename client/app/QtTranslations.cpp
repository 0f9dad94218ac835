/*
 * Picks one of two languages from the stored setting or the environment, then makes it the default
 * locale and loads its catalogues. Each catalogue comes from the first folder that has it, and one
 * found nowhere is skipped without an error. The translators belong to this object and are
 * installed in an application it does not own, so it must be destroyed before that application.
 */
#include "QtTranslations.h"

#include "core/AppSettings.h"
#include "core/SettingsStore.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace {

const int kChineseIndex = 1;
const int kEnglishIndex = 2;

struct Catalogue
{
    const char *name;
    bool fromQt; // looked for in Qt's translation folder before the client's resources
};

// Qt's translation folder first; the client's resources carry what a Qt installation may
// lack (Debian 12 has no Chinese catalogue of the web engine). Qt's own texts are English.
const std::vector<Catalogue> kChinese {{"qtbase_zh_CN", true}, {"qtwebengine_zh_CN", true}, {"zh_CN", false}};
const std::vector<Catalogue> kEnglish {{"tarvik_en", false}};

} // namespace

QtTranslations::Language QtTranslations::choose(int currentLang, const QString &messagesLocale)
{
    if (currentLang == kChineseIndex)
        return Language::Chinese;
    if (currentLang == kEnglishIndex)
        return Language::English;
    // "en", "en_US", "en_GB.UTF-8", "en_US@euro"; not "eo", nor "C" and "POSIX".
    const QString language = messagesLocale.section(QLatin1Char('.'), 0, 0)
                                     .section(QLatin1Char('@'), 0, 0)
                                     .section(QLatin1Char('_'), 0, 0);
    // "en_GB.UTF-8" is cut to "en_GB" and then to "en"; an empty locale leaves an empty string and
    // so gives Chinese.
    return language == QLatin1String("en") ? Language::English : Language::Chinese;
}

QString QtTranslations::messagesLocale()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A variable that is set but empty counts as unset, and the next one is tried.
        const QString value = QString::fromLocal8Bit(qgetenv(variable));
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QtTranslations::Language QtTranslations::stored()
{
    // Reads into a record of its own because start-up calls this before Browser has set the shared
    // one.
    AppSettings settings;
    SettingsStore::load(settings);
    return choose(settings.currentLang, messagesLocale());
}

QtTranslations::QtTranslations(QCoreApplication *app, Language language) : m_app(app), m_language(language)
{
    const bool english = language == Language::English;
    QLocale::setDefault(
            QLocale(english ? QLocale::English : QLocale::Chinese, english ? QLocale::UnitedStates : QLocale::China));
    const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    for (const Catalogue &catalogue : english ? kEnglish : kChinese) {
        QStringList folders {QStringLiteral(":/")};
        if (catalogue.fromQt)
            folders.prepend(qtFolder);
        for (const QString &folder : qAsConst(folders)) {
            auto translator = std::make_unique<QTranslator>();
            if (!translator->load(QLatin1String(catalogue.name), folder))
                continue;
            // Qt asks the translator installed last first, so the order of the lists decides who
            // wins: zh_CN goes before Qt's own catalogues. Without an application the catalogues
            // are loaded and listed but not installed.
            if (m_app)
                m_app->installTranslator(translator.get());
            m_translators.push_back(std::move(translator));
            m_loaded.append(QLatin1String(catalogue.name));
            // One copy is enough: a catalogue found in Qt's folder is not loaded again from the
            // resources.
            break;
        }
    }
}

QtTranslations::~QtTranslations()
{
    if (m_app)
        for (const auto &translator : m_translators)
            m_app->removeTranslator(translator.get());
}

QString QtTranslations::acceptLanguage() const
{
    return m_language == Language::English ? QStringLiteral("en-US,en") : QStringLiteral("zh-CN");
}
