/*
 * Gives window tests a private home directory, a loopback server, one browser context for the
 * whole run, and fresh settings for each test. The environment is set before the context and the
 * first AppSettings are built. A test then calls openWindow(), which loads the main page and hands
 * out a window the fixture still owns. Teardown goes the other way: window, settings, and the
 * context after the last test.
 */
#pragma once

#include "TestSupport.h"
#include "bridge/JsChannel.h"
#include "bridge/WebChannelServer.h"
#include "core/AppSettings.h"
#include "page/WebView.h"
#include "qcefview/QCefContext.h"
#include "qcefview/QCefSetting.h"
#include "session/PageSession.h"
#include "settings/SysSettingWindow.h"
#include "tray/Tray.h"
#include "window/MainWindow.h"
#include "window/TabWidget.h"

#include <memory>

#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>

// A main window with real views on pages served from loopback, in a real window manager.
class WindowFixture : public QObject
{
    Q_OBJECT
protected:
    QTemporaryDir m_home;
    std::unique_ptr<QCefContext> m_context;
    LoopbackServer m_server;
    // Declared after the context and the server, so it is destroyed before them.
    std::unique_ptr<MainWindow> m_window;

    MainWindow *openWindow(int mode)
    {
        m_window = std::make_unique<MainWindow>(nullptr, QCefSetting::defaultProfile(), mode);
        m_window->load(QUrl(appSettings()->defaultMainPage));
        // Waits for the main page, so a test's next load is not mixed up with this one.
        waitForLoad(m_window->currentView());
        return m_window.get();
    }

    int visibleTopLevels() const
    {
        int count = 0;
        // Menus can be visible top-level widgets too and would spoil the count of windows.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow() && !qobject_cast<QMenu *>(w))
                ++count;
        return count;
    }

    // Answers the next modal question with the button labelled text.
    void answerNextQuestion(const QString &text)
    {
        // Call this before the action that asks: the timer fires inside the question's own event
        // loop, and fails the test if no box is open after 300 ms.
        QTimer::singleShot(300, this, [text] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("确定关闭当前标签页后退出吗？"));
            for (QAbstractButton *button : box->buttons())
                if (button->text() == text)
                    button->click();
        });
    }

protected slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
        m_server.addPage("/", "<html><head><title>Main page</title></head><body>"
                              "<a id='blank' target='_blank' href='/page2'>new window</a></body></html>");
        m_server.addPage("/page2", "<html><head><title>Second</title></head><body>second</body></html>");
        qputenv("TARVIK_SERVICE_URL", m_server.url("/").toString().toUtf8());

        QCefConfig config;
        config.setCachePath(m_home.path() + QStringLiteral("/cache"));
        m_context = std::make_unique<QCefContext>(qApp, 0, nullptr, &config);
        startWebChannelServer();
    }
    void init() { setAppSettings(new AppSettings()); }
    void cleanup()
    {
        m_window.reset();
        // The settings must outlive the views, whose deferred deletion needs the event loop to
        // run.
        QTest::qWait(50); // views closed with deleteLater
        delete appSettings();
        setAppSettings(nullptr);
    }
    void cleanupTestCase() { m_context.reset(); }
};
