/*
 * Shows the download list as a tree with one row per download and passes the user's actions on to
 * the manager. The manager owns the data and reports through its added, changed and removed
 * signals. m_rows ties each Download to its row, so a signal finds its row by pointer and the
 * current row is traced back to its download. Buttons, keys and double clicks act on that current
 * row, and the context menu makes the clicked row current before it opens.
 */
#include "DownloadsWindow.h"

#include "DownloadManager.h"
#include "ui_DownloadsWindow.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

namespace {

// The values are the column indexes of the tree, so their order has to match its columns.
enum Column { NameColumn, ProgressColumn, SizeColumn, SpeedColumn, StateColumn };

// One unit system for every size: B, KB, MB, GB (of 1024).
QString sizeText(qint64 bytes)
{
    // Below 1024 the exact byte count is shown without decimals; a negative count shows as "0 B".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(qMax<qint64>(0, bytes));
    const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // value starts in KB. 5242880 bytes give 5120, then 5 after one step, shown as 5.0 MB with the
    // locale's decimal sign. The bound of 3 keeps unit inside the array, so larger values stay in
    // TB.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QLocale().toString(value, 'f', 1), QLatin1String(units[unit]));
}

} // namespace

// Rows for the downloads already known are built before the manager's signals are connected; later
// ones arrive through added.
DownloadsWindow::DownloadsWindow(DownloadManager *manager, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::DownloadsWindow>()), m_manager(manager)
{
    m_ui->setupUi(this);
    m_ui->list->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    // A tree view stretches its last section by default, which would compete with the name column
    // for the spare width.
    m_ui->list->header()->setStretchLastSection(false);
    m_ui->list->setColumnWidth(ProgressColumn, 140);
    // Sizes and states are read whole: their columns grow with what they hold.
    for (int column : {SizeColumn, SpeedColumn, StateColumn})
        m_ui->list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Without this policy the list does not emit customContextMenuRequested.
    m_ui->list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->list, &QWidget::customContextMenuRequested, this, &DownloadsWindow::showContextMenu);
    m_ui->folderLabel->setText(tr("保存到：%1").arg(QDir::toNativeSeparators(DownloadManager::downloadFolder())));

    connect(m_ui->cancelButton, &QPushButton::clicked, this, [this] { m_manager->cancel(selected()); });
    auto *cancelKey = new QShortcut(QKeySequence::Delete, this);
    // The key goes through the button because click() does nothing on a disabled one: Delete has
    // no effect unless the selected download is running. Double click and the open button work the
    // same way.
    connect(cancelKey, &QShortcut::activated, m_ui->cancelButton, &QPushButton::click);
    connect(m_ui->openButton, &QPushButton::clicked, this, &DownloadsWindow::openSelected);
    connect(m_ui->openFolderButton, &QPushButton::clicked, this, &DownloadsWindow::openSelectedFolder);
    connect(m_ui->retryButton, &QPushButton::clicked, this, [this] { m_manager->retry(selected()); });
    connect(m_ui->clearButton, &QPushButton::clicked, m_manager, &DownloadManager::clearEnded);
    auto *closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    connect(m_ui->list, &QTreeWidget::itemDoubleClicked, m_ui->openButton, &QPushButton::click);
    connect(m_ui->list, &QTreeWidget::currentItemChanged, this, &DownloadsWindow::updateButtons);

    // The manager lists the oldest first and add() inserts at the top, so the newest ends up as
    // the first row and the current one.
    for (Download *download : m_manager->downloads())
        add(download);
    connect(m_manager, &DownloadManager::added, this, &DownloadsWindow::add);
    connect(m_manager, &DownloadManager::changed, this, &DownloadsWindow::update);
    connect(m_manager, &DownloadManager::removed, this, [this](Download *download) {
        // take() drops the entry before the row is deleted, so selected() can't return this
        // download if the current item changes during the deletion.
        delete m_rows.take(download);
        updateButtons();
    });
    updateButtons();
}

// Defined here because the unique_ptr needs the complete Ui::DownloadsWindow, which the header
// only declares.
DownloadsWindow::~DownloadsWindow() = default;

void DownloadsWindow::showAndRaise()
{
    // A file opened or moved away since shows as it is now.
    m_manager->checkFiles();
    // Placed once, so that a position the user chose afterwards is kept when the window is shown
    // again.
    if (!m_placed) {
        m_placed = true;
        placeOverParent();
    }
    show();
    raise();
    activateWindow();
    m_ui->list->setFocus();
}

void DownloadsWindow::placeOverParent()
{
    // A window of its own is placed nowhere by Qt (the window manager may put it at 0,0).
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame(QPoint(), size());
    frame.moveCenter(owner && owner->isVisible() ? owner->frameGeometry().center() : available.center());
    // Within the screen, its title bar first.
    frame.moveLeft(qMax(available.left(), qMin(frame.left(), available.right() - frame.width() + 1)));
    // bottom() is the last pixel inside the rectangle, hence the + 1. With 0 to 1079 available, a
    // height of 600 allows a top of at most 480. A height of 1200 would give -120, and the outer
    // qMax turns that into 0, so the lower edge is what gets lost.
    frame.moveTop(qMax(available.top(), qMin(frame.top(), available.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

void DownloadsWindow::add(Download *download)
{
    auto *row = new QTreeWidgetItem;
    m_ui->list->insertTopLevelItem(0, row); // the newest first
    // Entered before the row becomes current, because setCurrentItem() triggers updateButtons(),
    // which looks the row up in m_rows.
    m_rows.insert(download, row);
    // The pointer serves only as a key here, as the Download part is already gone. If the removed
    // handler took the row first, take() returns null and the delete does nothing.
    connect(download, &QObject::destroyed, this, [this, download] { delete m_rows.take(download); });
    m_ui->list->setCurrentItem(row);
    update(download);
}

// Rewrites the whole row from the download's present state, so it serves both a new row and each
// change. A download without a row is ignored.
void DownloadsWindow::update(Download *download)
{
    QTreeWidgetItem *row = m_rows.value(download);
    if (!row)
        return;
    row->setText(NameColumn, download->fileName());
    row->setToolTip(NameColumn, QDir::toNativeSeparators(download->filePath()));
    const qint64 total = download->totalBytes();
    // Only a running download has progress to show; the state says how an ended one went.
    auto *bar = qobject_cast<QProgressBar *>(m_ui->list->itemWidget(row, ProgressColumn));
    // The bar exists only while the download runs: it is created at the first update that finds
    // none, and taken out once the state is another.
    if (download->state() != Download::Running) {
        if (bar)
            m_ui->list->removeItemWidget(row, ProgressColumn);
    } else {
        if (!bar) {
            bar = new QProgressBar;
            bar->setRange(0, 100);
            bar->setTextVisible(true);
            m_ui->list->setItemWidget(row, ProgressColumn, bar);
        }
        // Multiplied before dividing, as integer division would otherwise give 0 until the end: 50
        // of 200 bytes is 5000 / 200 = 25. An unknown total (-1) or an empty one stays at 0 and is
        // never divided by.
        bar->setValue(total > 0 ? int(download->receivedBytes() * 100 / total) : 0);
    }
    row->setText(SizeColumn, total > 0 && download->state() == Download::Running
                                     ? tr("%1 / %2").arg(sizeText(download->receivedBytes()), sizeText(total))
                                     : sizeText(download->receivedBytes()));
    row->setText(SpeedColumn,
                 download->state() == Download::Running ? tr("%1/秒").arg(sizeText(download->speed())) : QString());
    QString state;
    switch (download->state()) {
    case Download::Running:
        state = tr("正在下载");
        break;
    case Download::Completed:
        state = tr("已完成");
        break;
    case Download::Cancelled:
    case Download::Failed:
        // The message tells why it ended, so it stands in for a fixed text.
        state = download->message();
        break;
    case Download::Removed:
        state = tr("已删除");
        break;
    }
    row->setText(StateColumn, state);
    row->setToolTip(StateColumn, state);
    if (row == m_ui->list->currentItem())
        updateButtons();
}

// Searches the hash by value, since it is keyed by download. Null when no row is current.
Download *DownloadsWindow::selected() const
{
    QTreeWidgetItem *current = m_ui->list->currentItem();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (it.value() == current)
            return it.key();
    return nullptr;
}

void DownloadsWindow::updateButtons()
{
    const Download *download = selected();
    m_ui->cancelButton->setEnabled(download && download->state() == Download::Running);
    m_ui->openButton->setEnabled(download && download->state() == Download::Completed);
    m_ui->openFolderButton->setEnabled(download != nullptr);
    m_ui->retryButton->setEnabled(canRetry(download));
    // Enabled as soon as one entry has ended: 3 listed with 2 running enables it, 3 with 3 does
    // not.
    m_ui->clearButton->setEnabled(m_manager->downloads().size() > m_manager->runningCount());
}

// Shared by the button and the context menu so that both offer a retry in the same cases. Null is
// allowed and gives false.
bool DownloadsWindow::canRetry(const Download *download)
{
    return download && !download->url().isEmpty()
           && (download->state() == Download::Failed || download->state() == Download::Cancelled);
}

void DownloadsWindow::openSelected()
{
    Download *download = selected();
    // The state is read again here, as it may have changed while the context menu was open.
    if (!download || download->state() != Download::Completed)
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(download->filePath())))
        tellOpenFailed(download->filePath());
}

void DownloadsWindow::openSelectedFolder()
{
    Download *download = selected();
    if (download && !QDesktopServices::openUrl(QUrl::fromLocalFile(download->folder())))
        tellOpenFailed(download->folder());
}

void DownloadsWindow::tellOpenFailed(const QString &path)
{
    QMessageBox::warning(
            this, tr("无法打开"),
            tr("没有程序能打开 %1。请检查桌面的默认打开方式（xdg-open）。").arg(QDir::toNativeSeparators(path)),
            QMessageBox::Ok);
}

void DownloadsWindow::showContextMenu(const QPoint &position)
{
    QTreeWidgetItem *row = m_ui->list->itemAt(position);
    // The open actions work on selected(), so the row under the pointer has to be current first.
    if (row)
        m_ui->list->setCurrentItem(row);
    // A click on the empty area leaves the current row alone but offers only the clearing of the
    // list.
    Download *download = row ? selected() : nullptr;
    QMenu menu(this);
    if (download) {
        menu.addAction(tr("打开"), this, &DownloadsWindow::openSelected)
                ->setEnabled(download->state() == Download::Completed);
        menu.addAction(tr("打开所在文件夹"), this, &DownloadsWindow::openSelectedFolder);
        if (download->state() == Download::Running)
            menu.addAction(tr("取消"), this, [this, download] { m_manager->cancel(download); });
        if (canRetry(download))
            menu.addAction(tr("重试"), this, [this, download] { m_manager->retry(download); });
        menu.addAction(tr("复制下载链接"), this, [download] {
                QGuiApplication::clipboard()->setText(download->url().toString());
            })->setEnabled(!download->url().isEmpty());
        menu.addAction(tr("从列表中删除"), this, [this, download] {
                m_manager->remove(download);
            })->setEnabled(download->state() != Download::Running);
        menu.addSeparator();
    }
    menu.addAction(tr("清除列表"), m_manager, &DownloadManager::clearEnded)->setEnabled(m_ui->clearButton->isEnabled());
    // The position is in viewport coordinates, as for itemAt(), so the viewport does the mapping;
    // the list itself would be off by its header. exec() returns once the menu has closed, so the
    // menu can live on the stack.
    menu.exec(m_ui->list->viewport()->mapToGlobal(position));
}
