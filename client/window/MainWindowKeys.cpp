// The window's own keys, beside the shortcuts of its menus, and its global hotkeys.
#include "MainWindow.h"

#include "TabWidget.h"
#include "WindowFullScreen.h"
#include "core/AppSettings.h"
#include "hotkey/QHotkey.h"
#include "page/WebView.h"
#include "settings/GlobalHotkeys.h"
#include "settings/SysSettingWindow.h"
#include "singleinstance/WindowActivation.h"
#include "tray/Tray.h"

#include <QKeyEvent>

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Keeps the four real modifiers and drops flags such as KeypadModifier, which would make the
    // exact comparisons below fail.
    const Qt::KeyboardModifiers mods
            = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool ctrlOnly = mods == Qt::ControlModifier;
    switch (event->key()) {
    // Works with any modifiers, and the key is used up even when there is no view.
    case Qt::Key_F12:
        if (WebView *v = currentView())
            v->browserShowDevTools(0, 0);
        return;
    // Outside full screen Esc is not used here and goes on to the base class.
    case Qt::Key_Escape:
        if (isFullScreen()) {
            m_fullScreen->leave();
            return;
        }
        break;
    case Qt::Key_F11:
        if (mods == Qt::NoModifier) {
            toggleFullScreen();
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
            hideToTray();
            return;
        }
        break;
    case Qt::Key_T:
        if (ctrlOnly && m_tabs) {
            m_tabs->newTabAtHome();
            return;
        }
        break;
    // Without tabs, close() follows the close policy and may just hide the window. With two or
    // more tabs the current one closes. On the last tab a Yes leads to requestQuit(), whose quit
    // mark makes the close a real quit.
    case Qt::Key_W:
        if (ctrlOnly) {
            if (!m_tabs)
                close();
            else if (m_tabs->count() >= 2)
                m_tabs->closeTab(m_tabs->currentIndex());
            else if (TabWidget::askQuitOnLastTab(this))
                requestQuit();
            return;
        }
        break;
    default:
        break;
    }
    // Keys that no case returned on get the default handling; a plain T, for example, breaks out
    // of its case and ends here.
    QMainWindow::keyPressEvent(event);
}

void MainWindow::openQuickSearch()
{
    // The hotkey can fire while another program has the keyboard, so the window comes forward
    // before the find bar opens in it.
    bringToFront();
    openFindBar();
}

void MainWindow::registerHotkeys()
{
    // Building and connecting happen once, so a repeated call does not make a hotkey act twice;
    // the settings are applied anew on each call.
    if (!m_hotkeys) {
        m_hotkeys = new GlobalHotkeys(this);
        connect(m_hotkeys, &GlobalHotkeys::openSoftwareActivated, this, [this] { bringWindowForward(this); });
        connect(m_hotkeys, &GlobalHotkeys::quickSearchActivated, this, &MainWindow::openQuickSearch);
        // A settings window that was opened before the hotkeys existed gets them now.
        if (m_settingsWindow)
            m_settingsWindow->setHotkeys(m_hotkeys);
    }
    if (const AppSettings *settings = appSettings()) {
        if (!m_hotkeys->apply(*settings).isEmpty())
            m_tray->showHotkeyFailureBalloon(QHotkey::desktopBindsKeys() ? GlobalHotkeys::desktopShortcutText()
                                                                         : QString());
    }
}
