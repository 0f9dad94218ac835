#pragma once

#include <QObject>
#include <QPointer>

class DownloadManager;
class DownloadsWindow;
class QWidget;
class Tray;

// The downloads that pages start, as the main window shows them: the manager and its window,
// built at first use; the tray's balloon when one ends; the question before quitting while
// one runs.
class WindowDownloads : public QObject
{
    Q_OBJECT
public:
    // Downloads the engine hands over are taken from now on; boxes and the downloads window
    // go over window.
    WindowDownloads(QWidget *window, Tray *tray);

    DownloadManager *manager();
    void openWindow();
    // Whether quitting may go ahead: nothing downloads, or the user agrees to cancel it.
    bool confirmQuit();
    // Cancels what runs, without a question: no partial files are left behind.
    void cancelAll();

private:
    void showBalloon(const QString &title, const QString &text);

    QWidget *m_window;
    Tray *m_tray;
    DownloadManager *m_manager = nullptr;
    QPointer<DownloadsWindow> m_downloadsWindow;
};
