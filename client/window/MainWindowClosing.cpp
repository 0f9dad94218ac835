// The close policy: every way the window closes, a tab closes or the client quits.
#include "MainWindow.h"

#include "TabWidget.h"
#include "bridge/JsChannel.h"
#include "core/AppSettings.h"
#include "update/UpdateBoxes.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

void MainWindow::requestQuit()
{
    m_quitMark = true;
    close();
}

bool MainWindow::askQuitOnLastTab()
{
    QMessageBox box(QMessageBox::Warning, tr("塔维克"), tr("确定关闭当前标签页后退出吗？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(tr("是"));
    box.button(QMessageBox::No)->setText(tr("否"));
    UpdateBoxes::fitSize(box);
    return box.exec() == QMessageBox::Yes;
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
    if (askQuitOnLastTab() && confirmQuitWhileDownloading())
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
            minimiseFromFullScreen();
        else if (!hasTray())
            showMinimized(); // without a tray icon, nothing on the desktop brings a hidden window back
        else
            hideToTray();
        event->ignore();
        return;
    }
    if (!confirmQuitWhileDownloading()) {
        m_quitMark = false;
        event->ignore();
        return;
    }
    emit m_jsChannel->logoutWsNoticeCenterInHtml();
    setFocus(Qt::OtherFocusReason);
    event->accept();
    QCoreApplication::quit();
}
