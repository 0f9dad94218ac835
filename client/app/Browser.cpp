#include "Browser.h"

#include "core/AppSettings.h"
#include "core/ServiceOrigins.h"
#include "core/SettingsStore.h"
#include "logins/DataBase.h"
#include "notify/NotifyManager.h"
#include "qcefview/QCefContext.h"
#include "qcefview/QCefSetting.h"
#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QUrl>

namespace {
MainWindow *g_mainWindow = nullptr;
} // namespace

MainWindow *mainWindow() { return g_mainWindow; }
void setMainWindow(MainWindow *window) { g_mainWindow = window; }

Browser::Browser()
{
    setAppSettings(new AppSettings());
    // Lives until the process ends: pop-ups still fading out may refer to it.
    m_notifyManager = new NotifyManager();
    loadSettings();
}

DataBase *Browser::database() const
{
    // Opened at first use: the first page does not need it, and start-up is shorter without.
    if (!m_database) {
        const QCefContext *context = QCefContext::instance();
        // Without a context or its configuration the path stays empty and the store goes beside
        // the executable. The folder is chosen once, at the first call.
        const QString cachePath = context && context->cefConfig() ? context->cefConfig()->cachePath() : QString();
        m_database = new DataBase(loginStoreFolder(cachePath), nullptr);
    }
    return m_database;
}

Browser::~Browser()
{
    delete appSettings();
    setAppSettings(nullptr);
    delete m_database;
}

QString Browser::loginStoreFolder(const QString &cachePath)
{
    QString folder = cachePath;
    if (!folder.isEmpty()) {
        // Both "/data/c" and "/data/c/" give "/data/c/databases/".
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
    } else {
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/UserData/");
    }
    return folder + QStringLiteral("databases/");
}

MainWindow *Browser::createWindow(int mode, bool show)
{
    auto *window = new MainWindow(this, QCefSetting::defaultProfile(), mode);
    if (show)
        window->show();
    return window;
}

void Browser::loadSettings()
{
    AppSettings *settings = appSettings();
    if (!settings)
        return;
    SettingsStore::load(*settings);
    // A main page stored by an earlier version, or for another service address, would get the
    // saved logins through the page bridge: it must still be one of the service's own.
    if (!ServiceOrigins::isAcceptedMainPage(QUrl(settings->defaultMainPage, QUrl::StrictMode))) {
        qWarning("The stored main page %s is not an address of the service; the service's own is used",
                 qPrintable(settings->defaultMainPage));
        // A fresh AppSettings supplies the built-in address.
        settings->defaultMainPage = AppSettings().defaultMainPage;
        SettingsStore::remove(QStringLiteral("defaultMainPage"), QStringLiteral("OtherSettings"));
    }
}

void Browser::saveSettingsGroup(const QString &group, const QMap<QString, QVariant> &values)
{
    SettingsStore::saveGroup(group, values);
}

void Browser::saveSetting(const QString &key, const QString &group, const QVariant &value)
{
    SettingsStore::save(key, group, value);
}
