/*
 * Connects the engine's download requests to a download manager and puts its questions and results
 * before the user. A request reaches take() through manager(), which builds the manager and
 * installs its callbacks on the first call, so they are in place before the first item is taken.
 * Results come back through the finished signal and become balloons. The quit check and
 * cancelAll() look at m_manager directly, so that they do not build a manager just to find nothing
 * running.
 */
#include "WindowDownloads.h"

#include "downloads/DownloadManager.h"
#include "downloads/DownloadsWindow.h"
#include "notify/NoticeLog.h"
#include "page/WebView.h"
#include "qcefview/DownloadItem.h"
#include "qcefview/QCefContext.h"
#include "tray/Tray.h"

#include <QLayout>
#include <QMessageBox>
#include <QPushButton>

WindowDownloads::WindowDownloads(QWidget *window, Tray *tray, std::function<WebView *()> currentView)
    : QObject(window), m_window(window), m_tray(tray), m_currentView(std::move(currentView))
{
    if (QCefContext *context = QCefContext::instance())
        connect(context, &QCefContext::downloadRequested, this, [this](DownloadItem *item) { manager()->take(item); });
}

DownloadManager *WindowDownloads::manager()
{
    if (m_manager)
        return m_manager;
    m_manager = new DownloadManager(m_window);
    m_manager->setAsker([this](const QString &question) { return askToDownload(question); });
    // Looks up the view at each start, since the current tab may have changed; false tells the
    // manager that no view was there to start the download.
    m_manager->setStarter([this](const QUrl &url) {
        WebView *view = m_currentView ? m_currentView() : nullptr;
        if (view)
            view->startDownload(url);
        return view != nullptr;
    });
    connect(m_manager, &DownloadManager::finished, this, [this](Download *download) {
        switch (download->state()) {
        case Download::Completed:
            showBalloon(tr("下载完成"), download->fileName());
            break;
        case Download::Cancelled:
            showBalloon(tr("下载已取消"), download->fileName());
            break;
        case Download::Failed:
            // The two-argument arg() fills both places in one pass, so a file named "a%2.zip"
            // keeps its "%2"; chained calls would put the message there.
            showBalloon(tr("下载失败"), tr("%1：%2").arg(download->fileName(), download->message()));
            break;
        case Download::Running:
        case Download::Removed:
            break;
        }
    });
    return m_manager;
}

void WindowDownloads::openWindow()
{
    // The QPointer turns null when the window is destroyed, so the next call builds a new one.
    if (!m_downloadsWindow)
        m_downloadsWindow = new DownloadsWindow(manager(), m_window);
    m_downloadsWindow->showAndRaise();
}

void WindowDownloads::showBalloon(const QString &title, const QString &text)
{
    if (m_tray)
        m_tray->showBalloon(title, text); // logged even without a tray icon to show it
    else
        logNotice("balloon", {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}});
}

bool WindowDownloads::askToDownload(const QString &question)
{
    logNotice("question", {{QStringLiteral("text"), question}});
    QMessageBox box(QMessageBox::Question, tr("塔维克"), question, QMessageBox::NoButton, m_window);
    QPushButton *download = box.addButton(tr("下载"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(tr("取消"), QMessageBox::RejectRole);
    // Enter and Escape both refuse; only a click on the download button, compared below, gives
    // true.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    box.exec();
    return box.clickedButton() == download;
}

bool WindowDownloads::confirmQuit()
{
    // With no manager or a running count of 0 there is nothing to lose, so no box appears.
    if (!m_manager || m_manager->runningCount() == 0)
        return true;
    QMessageBox box(QMessageBox::Question, tr("塔维克"), tr("有下载正在进行，确定退出吗？"),
                    QMessageBox::Yes | QMessageBox::No, m_window);
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(tr("是"));
    box.button(QMessageBox::No)->setText(tr("否"));
    box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (box.exec() != QMessageBox::Yes)
        return false;
    m_manager->cancelAll();
    return true;
}

void WindowDownloads::cancelAll()
{
    if (m_manager)
        m_manager->cancelAll();
}
