#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace {
// Qt's translation folder first; the client's resources carry what a Qt installation may
// lack (Debian 12 has no Chinese catalogue of the web engine).
const char *const kCatalogues[] = {"qtbase", "qtwebengine"};
} // namespace

QtTranslations::QtTranslations(QCoreApplication *app) : m_app(app)
{
    QLocale::setDefault(QLocale(language()));
    const QStringList folders {QLibraryInfo::location(QLibraryInfo::TranslationsPath), QStringLiteral(":/")};
    for (const char *catalogue : kCatalogues) {
        const QString name = QLatin1String(catalogue) + QLatin1Char('_') + language();
        for (const QString &folder : folders) {
            auto translator = std::make_unique<QTranslator>();
            if (!translator->load(name, folder))
                continue;
            if (m_app)
                m_app->installTranslator(translator.get());
            m_translators.push_back(std::move(translator));
            m_loaded.append(name);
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
