#pragma once

#include <QHash>
#include <QWidget>

#include <memory>

class Download;
class DownloadManager;
class QTreeWidgetItem;

namespace Ui {
class DownloadsWindow;
}

// The list of downloads with their progress, and what the user can do with one: cancel it
// while it runs, retry it once it failed, open it or its folder once it is complete (with the
// desktop's handler), copy its address, take it off the list; by buttons and a context menu.
class DownloadsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadsWindow(DownloadManager *manager, QWidget *parent = nullptr);
    ~DownloadsWindow() override;

    // The first time centred over the window it belongs to.
    void showAndRaise();

private:
    void placeOverParent();
    void add(Download *download);
    void update(Download *download);
    void updateButtons();
    Download *selected() const;
    static bool canRetry(const Download *download);
    void openSelected();
    void openSelectedFolder();
    // The desktop's opener said no: the user is told rather than left waiting.
    void tellOpenFailed(const QString &path);
    void showContextMenu(const QPoint &position);

    std::unique_ptr<Ui::DownloadsWindow> m_ui;
    DownloadManager *m_manager;
    QHash<Download *, QTreeWidgetItem *> m_rows;
    bool m_placed = false;
};
