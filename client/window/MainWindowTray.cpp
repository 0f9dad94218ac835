// The tray's menu and clicks, going to the tray, and bringing the window to the front.
#include "MainWindow.h"

#include "MenuBarPeek.h"
#include "WindowDownloads.h"
#include "core/AppSettings.h"
#include "notify/NoticeCenter.h"
#include "session/PageSession.h"
#include "session/SessionHost.h"
#include "singleinstance/WindowActivation.h"
#include "tray/Tray.h"

#include <QMenuBar>

void MainWindow::buildTray()
{
    m_tray->setNoticeCenter(m_session->noticeCenter());
    connect(m_session, &PageSession::unreadCountChanged, m_tray, &Tray::setUnreadCount);
    connect(m_tray, &Tray::activated, this, &MainWindow::iconActivated);
    connect(m_tray, &Tray::menuAboutToShow, this,
            [this] { m_tray->setMenuBarShown(!menuBar()->isHidden() && !m_menuBarPeek->isPeeking()); });
    connect(m_tray, &Tray::messageClicked, m_session->noticeCenter(), &NoticeCenter::handleSystemTraymessageClicked);
    connect(m_tray, &Tray::showWindowChosen, this, &MainWindow::bringToFront);
    connect(m_tray, &Tray::downloadsChosen, this, [this] { m_downloads->openWindow(); });
    connect(m_tray, &Tray::menuBarToggleChosen, this, [this] {
        setMenuBarShown(menuBar()->isHidden() || m_menuBarPeek->isPeeking());
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    });
    connect(m_tray, &Tray::settingsChosen, this, &MainWindow::openSettingsWindow);
    connect(m_tray, &Tray::checkVersionChosen, this, &MainWindow::handleCheckVersion);
    connect(m_tray, &Tray::quitChosen, this, &MainWindow::requestQuit);
}

void MainWindow::hideToTray()
{
    hide();
    m_tray->tellStillRunning();
}

void MainWindow::setMenuBarShown(bool shown)
{
    m_menuBarPeek->settle();
    menuBar()->setVisible(shown);
    // The choice lasts: the next start builds the window with the bar as it is now.
    if (AppSettings *settings = appSettings())
        settings->isShowMenuBar = shown;
    if (m_host)
        m_host->saveSetting(QStringLiteral("isShowMenuBar"), QStringLiteral("GeneralSettings"), shown);
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        bringToFront();
        break;
    default:
        break;
    }
}

void MainWindow::bringToFront()
{
    if (isVisible() && isMinimized())
        showMaximized();
    // Shows a hidden window; on a Wayland session a shown one is mapped anew to get the keyboard.
    if (!isActiveWindow())
        bringWindowForward(this);
}
