// The close policy: every way the window closes, a tab closes or the client quits.
#include "MainWindow.h"

#include "TabWidget.h"
#include "WindowDownloads.h"
#include "WindowFullScreen.h"
#include "core/AppSettings.h"
#include "session/PageSession.h"
#include "settings/SysSettingWindow.h"
#include "tray/Tray.h"

#include <QCloseEvent>
#include <QCoreApplication>

void MainWindow::requestQuit()
{
    m_quitMark = true;
    close();
}

void MainWindow::closeTab(int index)
{
    if (!m_tabs)
        return;
    if (m_tabs->count() >= 2) {
        m_tabs->closeTab(index);
        return;
    }
    // The tab bar's own close button on the last tab ends the client at once, without the
    // close handling (so the page is not told to log out of its notice centre).
    if (TabWidget::askQuitOnLastTab(this) && m_downloads->confirmQuit())
        QCoreApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_settingsWindow) {
        delete m_settingsWindow;
        m_settingsWindow = nullptr;
    }
    const bool quitWhenClose = appSettings() && appSettings()->isQuitWhenClose;
    if (!m_quitMark && !quitWhenClose) {
        if (isFullScreen())
            m_fullScreen->minimiseOnClose();
        else if (!m_tray->isShown())
            showMinimized(); // without a tray icon, nothing on the desktop brings a hidden window back
        else
            hideToTray();
        event->ignore();
        return;
    }
    if (!m_downloads->confirmQuit()) {
        m_quitMark = false;
        event->ignore();
        return;
    }
    m_session->sendLogout();
    setFocus(Qt::OtherFocusReason);
    event->accept();
    QCoreApplication::quit();
}
