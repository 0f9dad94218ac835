// The tray icon, the window's own keys and every way the window closes or the client quits.
#include "MainWindow.h"

#include "AppSettings.h"
#include "JsChannel.h"
#include "NoticeCenter.h"
#include "TabWidget.h"
#include "TrayHostWatcher.h"
#include "WebView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

void MainWindow::buildTray()
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        createTrayIcon();
        return;
    }
    // No tray host yet: the icon and its menu come when one appears, and notices with them.
    auto *watcher = new TrayHostWatcher(this);
    connect(watcher, &TrayHostWatcher::trayAvailable, this, [this, watcher] {
        watcher->deleteLater();
        createTrayIcon();
    });
}

void MainWindow::createTrayIcon()
{
    m_trayMenu = new QMenu(QApplication::desktop());
    m_menuBarToggleAction = m_trayMenu->addAction(tr("隐藏菜单栏"), this, &MainWindow::toggleMenuBar);
    m_trayMenu->addAction(tr("设置"), this, &MainWindow::openSettingsWindow);
    m_trayMenu->addAction(tr("检查版本"), this, &MainWindow::handleCheckVersion);
    m_trayMenu->addAction(tr("退出"), this, &MainWindow::requestQuit);

    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setIcon(QIcon(QStringLiteral(":AppIcon.ico")));
    m_trayIcon->setToolTip(tr("塔维克"));
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setVisible(true);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::handleSystemTraymessageClicked);
    if (m_noticeCenter)
        m_noticeCenter->setTray(m_trayIcon);
}

void MainWindow::toggleMenuBar()
{
    menuBar()->setVisible(menuBar()->isHidden());
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void MainWindow::showHotkeyFailureBalloon()
{
    // The tray icon comes with the first page, and Qt draws the balloon beside it; until the
    // tray host has embedded the icon that place is the screen's corner. Wait for both, 6 s
    // at most; without a tray by then there is no balloon.
    auto *placed = new QTimer(this);
    placed->setInterval(100);
    connect(placed, &QTimer::timeout, this, [this, placed, tries = 60]() mutable {
        if ((!m_trayIcon || m_trayIcon->geometry().topLeft().isNull()) && --tries > 0)
            return;
        placed->stop();
        placed->deleteLater();
        if (m_trayIcon)
            m_trayIcon->showMessage(tr("全局热键提醒"), tr("全局热键注册失败，可能和已有软件冲突，请重新设置热键组合"),
                                    QIcon(QStringLiteral(":AppIcon.ico")), 3000);
    });
    placed->start();
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        if (m_menuBarToggleAction)
            m_menuBarToggleAction->setText(menuBar()->isHidden() ? tr("显示菜单栏") : tr("隐藏菜单栏"));
        break;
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
    if (isHidden() || !isVisible())
        show();
    else if (isMinimized())
        showMaximized();
    if (!isActiveWindow()) {
        raise();
        activateWindow();
    }
}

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
    box.layout()->setSizeConstraint(QLayout::SetFixedSize);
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
    if (askQuitOnLastTab())
        QCoreApplication::exit(0);
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods
            = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool ctrlOnly = mods == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_F12:
        if (WebView *v = currentView())
            v->browserShowDevTools(0, 0);
        return;
    case Qt::Key_Escape:
        if (isFullScreen()) {
            leaveFullScreen();
            return;
        }
        break;
    case Qt::Key_F:
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            toggleFullScreen();
            return;
        }
        break;
    case Qt::Key_H:
        if (ctrlOnly) {
            hide();
            return;
        }
        break;
    case Qt::Key_T:
        if (ctrlOnly && m_tabs) {
            m_tabs->newTabAtHome();
            return;
        }
        break;
    case Qt::Key_W:
        if (ctrlOnly) {
            if (!m_tabs)
                close();
            else if (m_tabs->count() >= 2)
                m_tabs->closeTab(m_tabs->currentIndex());
            else if (askQuitOnLastTab())
                requestQuit();
            return;
        }
        break;
    default:
        break;
    }
    QMainWindow::keyPressEvent(event);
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
        else
            hide();
        event->ignore();
        return;
    }
    emit m_jsChannel->logoutWsNoticeCenterInHtml();
    setFocus(Qt::OtherFocusReason);
    event->accept();
    QCoreApplication::quit();
}
