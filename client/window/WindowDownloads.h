#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class DownloadManager;
class DownloadsWindow;
class QWidget;
class Tray;
class WebView;

// The downloads that pages start, as the main window shows them: the manager and its window,
// built at first use; the tray's balloon when one ends; the question when a page of another
// origin wants to download; the question before quitting while one runs.
class WindowDownloads : public QObject
{
    Q_OBJECT
public:
    // Downloads the engine hands over are taken from now on; boxes and the downloads window
    // go over window. A download started again from the list goes through currentView.
    WindowDownloads(QWidget *window, Tray *tray, std::function<WebView *()> currentView);

    DownloadManager *manager();
    void openWindow();
    // Whether quitting may go ahead: nothing downloads, or the user agrees to cancel it.
    bool confirmQuit();
    // Cancels what runs, without a question: no partial files are left behind.
    void cancelAll();

private:
    void showBalloon(const QString &title, const QString &text);
    // A page of another origin wants to download: true when the user lets it.
    bool askToDownload(const QString &question);

    QWidget *m_window;
    Tray *m_tray;
    std::function<WebView *()> m_currentView;
    DownloadManager *m_manager = nullptr;
    QPointer<DownloadsWindow> m_downloadsWindow;
};
