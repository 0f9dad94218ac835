// Downloads that pages start: the manager and its window, built at first use; the balloon of
// a finished one; the question before quitting while one runs.
#include "MainWindow.h"

#include "WebView.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadsWindow.h"
#include "notify/NoticeLog.h"
#include "qcefview/DownloadItem.h"
#include "qcefview/QCefContext.h"

#include <QAction>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>

void MainWindow::connectDownloads()
{
    // The lambda calls downloads() when a request arrives, so connecting builds no manager yet.
    // Without a context nothing is connected, but the tool bar entry is still added.
    if (QCefContext *context = QCefContext::instance())
        connect(context, &QCefContext::downloadRequested, this,
                [this](DownloadItem *item) { downloads()->take(item); });
    if (m_toolBar) {
        QAction *action = m_toolBar->addAction(tr("下载"), this, &MainWindow::openDownloadsWindow);
        action->setToolTip(tr("下载 (Ctrl+J)"));
    }
}

DownloadManager *MainWindow::downloads()
{
    if (m_downloads)
        return m_downloads;
    m_downloads = new DownloadManager(this);
    m_downloads->setAsker([this](const QString &question) { return askToDownload(question); });
    // Without a current view there is nothing to start the download in, and the false result tells
    // the manager so.
    m_downloads->setStarter([this](const QUrl &url) {
        WebView *view = currentView();
        if (view)
            view->startDownload(url);
        return view != nullptr;
    });
    // The signal is handled for cancelled and failed downloads as well as completed ones, so the
    // state picks the title. Running and Removed show no balloon.
    connect(m_downloads, &DownloadManager::finished, this, [this](Download *download) {
        switch (download->state()) {
        case Download::Completed:
            showDownloadBalloon(tr("下载完成"), download->fileName());
            break;
        case Download::Cancelled:
            showDownloadBalloon(tr("下载已取消"), download->fileName());
            break;
        case Download::Failed:
            // The two-string arg() fills both places in one pass, so a file named "a%2.zip" keeps
            // its "%2" instead of getting the message put into it.
            showDownloadBalloon(tr("下载失败"), tr("%1：%2").arg(download->fileName(), download->message()));
            break;
        case Download::Running:
        case Download::Removed:
            break;
        }
    });
    return m_downloads;
}

void MainWindow::openDownloadsWindow()
{
    // Passing downloads() builds the manager too, if no download has done so yet.
    if (!m_downloadsWindow)
        m_downloadsWindow = new DownloadsWindow(downloads(), this);
    m_downloadsWindow->showAndRaise();
}

void MainWindow::showDownloadBalloon(const QString &title, const QString &text)
{
    // Logged before the tray is checked, so the notice leaves a record even where no balloon can
    // be shown.
    logNotice("balloon", {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}});
    if (hasTray())
        showTrayMessage(title, text, 5000);
}

bool MainWindow::askToDownload(const QString &question)
{
    logNotice("question", {{QStringLiteral("text"), question}});
    QMessageBox box(QMessageBox::Question, tr("塔维克"), question, QMessageBox::NoButton, this);
    QPushButton *download = box.addButton(tr("下载"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(tr("取消"), QMessageBox::RejectRole);
    // Enter and Esc both land on the cancel button, so a download starts on a deliberate choice.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    box.exec();
    // For buttons added by role, exec() returns no standard button value, so the clicked button
    // itself is compared.
    return box.clickedButton() == download;
}

bool MainWindow::confirmQuitWhileDownloading()
{
    // Reads the field instead of calling downloads(), which would build a manager just to find it
    // idle.
    if (!m_downloads || m_downloads->runningCount() == 0)
        return true;
    QMessageBox box(QMessageBox::Question, tr("塔维克"), tr("有下载正在进行，确定退出吗？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(tr("是"));
    box.button(QMessageBox::No)->setText(tr("否"));
    box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    if (box.exec() != QMessageBox::Yes)
        return false;
    m_downloads->cancelAll();
    return true;
}

void MainWindow::quitToInstall()
{
    // The installer is waiting: no question, and no partial files left behind.
    if (m_downloads)
        m_downloads->cancelAll();
    // Sets the quit mark before closing, so closeEvent() takes its quitting path instead of
    // minimising the window or hiding it to the tray.
    requestQuit();
}
