#include "StartUp.h"

#include "AccessibilityBus.h"
#include "Browser.h"
#include "DarkAppearance.h"
#include "HeapRelease.h"
#include "LiveObjectReport.h"
#include "QtTranslations.h"
#include "TarvikConfig.h"
#include "bridge/WebChannelServer.h"
#include "core/AppSettings.h"
#include "core/NetworkProxySetup.h"
#include "core/ProxyLogin.h"
#include "core/StartupTimeline.h"
#include "notify/NoticeCenter.h"
#include "os/AutoStart.h"
#include "os/MasterKey.h"
#include "os/NamedMutex.h"
#include "os/PrivateFolder.h"
#include "page/AfterFirstLoad.h"
#include "page/WebView.h"
#include "qcefview/QCefConfig.h"
#include "qcefview/QCefContext.h"
#include "qcefview/QCefSetting.h"
#include "session/PageSession.h"
#include "singleinstance/QtSingleApplication.h"
#include "update/Updater.h"
#include "window/MainWindow.h"

#include <QGuiApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>

namespace {

const char kInstanceId[] = "TARVIK-{3B9D5C21-8F4A-4E67-9A1C-52D7E0B6F4A8}";
const char kMutexName[] = "{3B9D5C21-8F4A-4E67-9A1C-52D7E0B6F4A8}";
const char kWakeUpMessage[] = "raise_window_noop";
const char kQuickSearchMessage[] = "quick_search";
// Where no program may take a global key (Wayland), the desktop's own shortcut settings run
// these; a running client obeys them.
const char kShowArgument[] = "--show";
const char kQuickSearchArgument[] = "--quick-search";

int chooseWindowMode(const AppSettings &settings)
{
    if (settings.isBowserMultiTab)
        return MainWindow::TabsWithToolBar;
    if (settings.isMultiTab)
        return MainWindow::Tabs;
    return MainWindow::SingleView;
}

// Takes argument off argv (it is the client's, not the engine's); true when it was there.
bool takeArgument(int &argc, char **argv, const QByteArray &argument)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (argument == argv[i])
            found = true;
        else
            argv[kept++] = argv[i];
    }
    for (int i = kept; i < argc; ++i)
        argv[i] = nullptr;
    argc = kept;
    return found;
}

// The last step of the start-up timeline.
void traceFirstLoadEnd(MainWindow *window)
{
    if (!lcStartup().isInfoEnabled() || !window->firstView())
        return;
    auto *connection = new QMetaObject::Connection;
    *connection = QObject::connect(window->firstView(), &QCefView::loadEnd, window, [connection] {
        markStartupStep("first load end");
        QObject::disconnect(*connection);
        delete connection;
    });
}

} // namespace

void fillCefConfig(QCefConfig &config)
{
    config.setUserAgent(QString());
    config.setLogLevel(0);
    config.setBridgeObjectName(QStringLiteral("webobj"));
    config.setRemoteDebuggingPort(QStringLiteral(TARVIK_BASE_PORT_TEXT).toUShort());
    for (const char *name :
         {"enable-media-stream", "use-mock-keychain", "allow-file-access-from-files", "disable-spell-checking",
          "disable-site-isolation-trials", "enable-aggressive-domstorage-flushing", "disable-software-rasterizer"})
        config.addCommandLineSwitch(QLatin1String(name));
    config.addCommandLineSwitchWithValue(QStringLiteral("renderer-process-limit"), QStringLiteral("1"));
    config.addCommandLineSwitchWithValue(QStringLiteral("disable-features"),
                                         QStringLiteral("BlinkGenPropertyTrees,TranslateUI,site-per-process"));
    config.setCachePath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    config.setAcceptLanguageList(QStringLiteral("zh-CN"));
}

int tarvikMain(int argc, char **argv)
{
    markStartupStep("main");
    // Started by the session: the client waits in the tray.
    const bool startedBySession = takeArgument(argc, argv, AutoStart::startArgument().toLatin1());
    takeArgument(argc, argv, kShowArgument); // what any start does
    const bool quickSearch = takeArgument(argc, argv, kQuickSearchArgument);
    QCoreApplication::setOrganizationName(QStringLiteral(TARVIK_ORGANIZATION_NAME));
    QCoreApplication::setApplicationName(QStringLiteral(TARVIK_APPLICATION_NAME));
    QGuiApplication::setDesktopFileName(QStringLiteral(TARVIK_DESKTOP_FILE_NAME));
    QCoreApplication::setApplicationVersion(tarvikVersion());

    // The engine shares GL contexts with the widgets; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The menu bar belongs to the window, where it can be hidden and shown again; a desktop's
    // global menu would take it out (and asking the session bus for one holds up the start).
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    auto app = std::make_unique<QtSingleApplication>(QLatin1String(kInstanceId), argc, argv);
    if (app->isRunning()) {
        // The session starts a client that is already running without bringing it up.
        if (!startedBySession)
            app->sendMessage(QLatin1String(quickSearch ? kQuickSearchMessage : kWakeUpMessage), 3000);
        app.reset();
        return 0;
    }
    // Before the first widget: that is when Qt looks for the accessibility bus.
    AccessibilityBus::publishAddressForQt();
    AccessibilityBus::exposeWindowlessMenus();
    // Only a first start needs the service; a second one wakes the running client whatever.
    const QString urlError = serviceUrlError();
    if (!urlError.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(urlError));
        app.reset();
        return 2;
    }
    Updater::removeLeftInstallers();
    // The keyring answers while the engine starts; the first saved login need not wait.
    MasterKey::preload();
    // The language chosen in the settings acts from the start on, before the engine.
    auto qtTranslations = std::make_unique<QtTranslations>(app.get(), QtTranslations::stored());

    markStartupStep("application object");
    auto config = std::make_unique<QCefConfig>();
    fillCefConfig(*config);
    config->setAcceptLanguageList(qtTranslations->acceptLanguage());
    DarkAppearance::applyDesktopPreference(*app, *config);
    // The data folder holds the engine's profile and the saved logins: owner-only, with the
    // organisation's folder above it, before the engine makes it with the umask's mode.
    PrivateFolder::make(config->cachePath(), 2);
    // The engine takes the application proxy when its profile is made.
    NetworkProxySetup::applyStored();
    auto context = std::make_unique<QCefContext>(app.get(), argc, argv, config.get());
    QCefSetting::defaultProfile()->setPlugins(false);

    markStartupStep("engine context");
    startWebChannelServer();
    auto mutex = std::make_unique<NamedMutex>(QLatin1String(kMutexName));
    app->setQuitOnLastWindowClosed(false);

    markStartupStep("web-channel server");
    auto browser = std::make_unique<Browser>();
    markStartupStep("Browser");
    app->setWindowIcon(QIcon(QStringLiteral(":AppIcon.ico")));

    // A stored proxy login that the proxy refuses is asked for before the first page needs it.
    ProxyLogin::confirmStoredLogin(nullptr);
    MainWindow::setStartInTray(startedBySession);
    MainWindow *window = browser->createWindow(chooseWindowMode(*appSettings()), false);
    app->setActivationWindow(window, true);
    // Every message brings the window forward first.
    QObject::connect(app.get(), &QtSingleApplication::messageReceived, window, [window](const QString &message) {
        if (message == QLatin1String(kQuickSearchMessage))
            window->openQuickSearch();
    });
    setMainWindow(window);
    markStartupStep("main window");
    // The service's switches as the last manifest set them, before the first notice.
    window->session()->updater()->applyStoredManifest();

    traceFirstLoadEnd(window);
    window->registerHotkeys();
    window->session()->prepareNoticeSound();
    window->load(QUrl(appSettings()->defaultMainPage));
    if (!startedBySession)
        window->show();
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        // Without a tray the client would wait out of reach: it waits on the task list instead.
        window->showMinimized();
    if (quickSearch)
        window->openQuickSearch();
    // The first notice must not wait for the sound's loading; the first page need not either.
    runAfterFirstLoad(window->firstView(), window, [window] { window->session()->noticeCenter()->sound().prepare(); });
    // The first page does not need the quiet check, which holds the GUI thread for a while.
    runAfterFirstLoad(window->firstView(), window, [window] { window->session()->updater()->startCheckSchedule(); });
    // An entry of an older version starts the client without the argument: it is rewritten.
    runAfterFirstLoad(window->firstView(), window, [] {
        if (appSettings()->isAutoRun)
            AutoStart::refresh(QCoreApplication::applicationFilePath());
    });
    releaseFreedHeapAfterLoads(window->firstView(), window);
    markStartupStep("event loop");
    startLiveObjectReport(app.get());

    int exitCode = -1;
    try {
        exitCode = app->exec();
    } catch (...) {
        exitCode = -1;
    }

    setMainWindow(nullptr);
    delete window;
    browser.reset();
    qtTranslations.reset();
    mutex.reset();
    context.reset();
    config.reset();
    app.reset();
    return exitCode;
}
