#pragma once

// A real main window with its Browser against the demo service, and a recorder of the boxes
// it shows, for what the window does with its updater. The settings file is wiped and the
// window opened anew for every test function.
#include "BoxRecorder.h"
#include "DemoService.h"
#include "Manifests.h"
#include "ServiceHome.h"
#include "TestSupport.h"
#include "Tools.h"
#include "app/Browser.h"
#include "bridge/WebChannelServer.h"
#include "core/AppSettings.h"
#include "page/WebView.h"
#include "qcefview/QCefConfig.h"
#include "qcefview/QCefContext.h"
#include "session/PageSession.h"
#include "tray/Tray.h"
#include "update/Updater.h"
#include "window/MainWindow.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

class WindowFixture : public QObject
{
    Q_OBJECT
protected slots:
    void initTestCase()
    {
        QVERIFY(ServiceHome::start(m_home, m_service));
        QCefConfig config;
        config.setCachePath(m_home.filePath(QStringLiteral("cache")));
        m_context = std::make_unique<QCefContext>(qApp, 0, nullptr, &config);
        startWebChannelServer();
    }

    void init()
    {
        QFile::remove(ServiceHome::storePath(m_home));
        QVERIFY(m_service.setManifestScenario(QStringLiteral("current")));
        m_boxes.reset();
        openClient();
    }

    void cleanup() { closeClient(); }

    void cleanupTestCase() { m_context.reset(); }

protected:
    void openClient()
    {
        m_browser = std::make_unique<Browser>();
        m_window = m_browser->createWindow(MainWindow::SingleView, false);
        setMainWindow(m_window);
        const int since = ServiceHome::lastEventId(m_service);
        m_window->load(QUrl(appSettings()->defaultMainPage));
        QVERIFY(waitForMainPage(since));
        m_eventsBefore = ServiceHome::lastEventId(m_service);
    }

    void closeClient()
    {
        setMainWindow(nullptr);
        delete m_window;
        m_window = nullptr;
        m_browser.reset();
        QTest::qWait(50); // views go with deleteLater
    }

    // The main page's next "bridge:connected" after event since.
    std::optional<PageEvent> waitForMainPage(int since)
    {
        std::optional<PageEvent> found;
        waitUntil(
                [&] {
                    for (const PageEvent &event : m_service.events(since))
                        if (event.name == QLatin1String("bridge:connected") && event.page == QLatin1String("/"))
                            found = event;
                    return found.has_value();
                },
                30000, 100);
        return found;
    }

    // Manifest requests, and other events, that reached the service since the client opened.
    int manifestRequests() { return ServiceHome::manifestRequestsSince(m_service, m_eventsBefore); }

    int pageEventsSince()
    {
        int count = 0;
        for (const PageEvent &event : m_service.events(m_eventsBefore))
            if (event.name != QLatin1String("manifest:request"))
                ++count;
        return count;
    }

    QString storedValue(const QString &key)
    {
        QSettings store(ServiceHome::storePath(m_home), QSettings::IniFormat);
        return store.value(QStringLiteral("OtherSettings/") + key).toString();
    }

    // Runs one check to its end and returns the boxes it showed.
    QStringList runCheck(bool quiet)
    {
        const int before = m_boxes.seen.size();
        m_window->checkVersion(quiet);
        if (!waitUntil([&] { return !m_window->session()->updater()->checkState().inProgress; }, 40000))
            qWarning("the check did not end");
        return m_boxes.titlesAndTexts().mid(before);
    }

    QTemporaryDir m_home;
    DemoService m_service;
    std::unique_ptr<QCefContext> m_context;
    std::unique_ptr<Browser> m_browser;
    MainWindow *m_window = nullptr;
    BoxRecorder m_boxes;
    int m_eventsBefore = 0;
};
