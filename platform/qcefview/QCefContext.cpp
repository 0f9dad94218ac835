#include "QCefContext.h"

#include "DownloadItem.h"
#include "EngineEnvironment.h"
#include "EngineProfile.h"
#include "EngineWindow.h"
#include "HttpCacheClearing.h"
#include "QCefNotification.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QWebEngineDownloadItem>
#include <QWebEngineNotification>
#include <QWebEngineProfile>

namespace {

QCefContext *s_instance = nullptr;

// Chromium's storage holds databases/Databases.db, the very path of the saved-login
// store below the cache path, so the engine gets a folder of its own.
QString engineFolder(const QString &cachePath, const char *leaf)
{
    return QDir::cleanPath(cachePath + QLatin1String("/engine/") + QLatin1String(leaf));
}

} // namespace

QCefContext::QCefContext(QCoreApplication *app, int argc, char **argv, const QCefConfig *config)
{
    // No parent: main() destroys the context itself, before the application object.
    Q_UNUSED(app)
    if (s_instance)
        qWarning("qcefview: a second QCefContext was built; the engine is configured once");
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        qWarning("qcefview: set Qt::AA_ShareOpenGLContexts before creating the application");
    if (config)
        m_config = *config;

    // Qt WebEngine drops the application's own arguments once the flag variable is set, so
    // the switches the toolkit left are handed on through it.
    QStringList leftSwitches;
    for (int i = 1; i < argc && argv; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1Char('-')))
            leftSwitches.append(argument);
    }
    EngineEnvironment::apply(m_config, leftSwitches);

    m_profile = new QWebEngineProfile(QStringLiteral("tarvik"), this);
    if (!m_config.cachePath().isEmpty()) {
        m_profile->setPersistentStoragePath(engineFolder(m_config.cachePath(), "storage"));
        m_profile->setCachePath(engineFolder(m_config.cachePath(), "cache"));
    }
    m_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    if (!m_config.userAgent().isEmpty())
        m_profile->setHttpUserAgent(m_config.userAgent());
    if (!m_config.acceptLanguageList().isEmpty())
        m_profile->setHttpAcceptLanguage(m_config.acceptLanguageList());
    EngineProfile::prepare(m_profile);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &QCefContext::handleDownloadRequested);

    s_instance = this;
}

QCefContext::~QCefContext()
{
    delete m_cacheClearing; // its probe page must go before the profile
    // The engine's own pop-up windows have no owner; their pages must go before the profile.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *engineWindow = qobject_cast<EngineWindow *>(window))
            delete engineWindow;
    if (s_instance == this)
        s_instance = nullptr;
}

QCefContext *QCefContext::instance() { return s_instance; }

const QCefConfig *QCefContext::cefConfig() const { return &m_config; }

QWebEngineProfile *QCefContext::engineProfile() const { return m_profile; }

void QCefContext::clearHttpCache()
{
    if (!m_cacheClearing) {
        m_cacheClearing = new HttpCacheClearing(m_profile, this);
        connect(m_cacheClearing, &HttpCacheClearing::finished, this, &QCefContext::httpCacheCleared);
    }
    m_cacheClearing->start();
}

bool QCefContext::isClearingHttpCache() const { return m_cacheClearing && m_cacheClearing->isRunning(); }

void QCefContext::clearVisitedLinks() { m_profile->clearAllVisitedLinks(); }

void QCefContext::handleDownloadRequested(QWebEngineDownloadItem *engineItem)
{
    // Ids are the profile's own and never reused: a known one is the engine retrying a
    // download whose transfer broke off, which stays the one download it was.
    const auto known = m_downloads.constFind(engineItem->id());
    if (known != m_downloads.constEnd()) {
        if (!known.value() || !known.value()->takeRetry(engineItem))
            engineItem->cancel();
        return;
    }
    auto *item = new DownloadItem(engineItem, this);
    m_downloads.insert(engineItem->id(), item);
    emit downloadRequested(item);
    if (!item->isAccepted()) {
        engineItem->cancel();
        delete item;
    }
}

void QCefContext::setNotificationPresenter(NotificationPresenter presenter)
{
    if (!presenter) {
        m_profile->setNotificationPresenter({});
        return;
    }
    m_profile->setNotificationPresenter(
            [presenter = std::move(presenter)](std::unique_ptr<QWebEngineNotification> notification) {
                presenter(std::make_unique<QCefNotification>(std::move(notification)));
            });
}
