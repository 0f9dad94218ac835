#include "DownloadsWindow.h"

#include "DownloadManager.h"
#include "ui_DownloadsWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

namespace {

enum Column { NameColumn, ProgressColumn, SizeColumn, SpeedColumn, StateColumn };

QString sizeText(qint64 bytes) { return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat); }

} // namespace

DownloadsWindow::DownloadsWindow(DownloadManager *manager, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::DownloadsWindow>()), m_manager(manager)
{
    m_ui->setupUi(this);
    m_ui->list->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_ui->list->header()->setStretchLastSection(false);
    m_ui->list->setColumnWidth(ProgressColumn, 140);
    m_ui->folderLabel->setText(tr("保存到：%1").arg(QDir::toNativeSeparators(DownloadManager::downloadFolder())));

    connect(m_ui->cancelButton, &QPushButton::clicked, this, [this] { m_manager->cancel(selected()); });
    auto *cancelKey = new QShortcut(QKeySequence::Delete, this);
    connect(cancelKey, &QShortcut::activated, m_ui->cancelButton, &QPushButton::click);
    connect(m_ui->openButton, &QPushButton::clicked, this, [this] {
        if (Download *download = selected(); download && download->state() == Download::Completed)
            QDesktopServices::openUrl(QUrl::fromLocalFile(download->filePath()));
    });
    connect(m_ui->openFolderButton, &QPushButton::clicked, this, [this] {
        if (Download *download = selected())
            QDesktopServices::openUrl(QUrl::fromLocalFile(download->folder()));
    });
    connect(m_ui->list, &QTreeWidget::itemDoubleClicked, m_ui->openButton, &QPushButton::click);
    connect(m_ui->list, &QTreeWidget::currentItemChanged, this, &DownloadsWindow::updateButtons);

    for (Download *download : m_manager->downloads())
        add(download);
    connect(m_manager, &DownloadManager::added, this, &DownloadsWindow::add);
    connect(m_manager, &DownloadManager::changed, this, &DownloadsWindow::update);
    updateButtons();
}

DownloadsWindow::~DownloadsWindow() = default;

void DownloadsWindow::showAndRaise()
{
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
    frame.moveTop(qMax(available.top(), qMin(frame.top(), available.bottom() - frame.height() + 1)));
    move(frame.topLeft());
}

void DownloadsWindow::add(Download *download)
{
    auto *row = new QTreeWidgetItem;
    m_ui->list->insertTopLevelItem(0, row); // the newest first
    auto *bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setTextVisible(true);
    m_ui->list->setItemWidget(row, ProgressColumn, bar);
    m_rows.insert(download, row);
    connect(download, &QObject::destroyed, this, [this, download] { delete m_rows.take(download); });
    m_ui->list->setCurrentItem(row);
    update(download);
}

void DownloadsWindow::update(Download *download)
{
    QTreeWidgetItem *row = m_rows.value(download);
    if (!row)
        return;
    row->setText(NameColumn, download->fileName());
    row->setToolTip(NameColumn, QDir::toNativeSeparators(download->filePath()));
    const qint64 total = download->totalBytes();
    auto *bar = qobject_cast<QProgressBar *>(m_ui->list->itemWidget(row, ProgressColumn));
    if (bar) {
        if (download->state() == Download::Completed)
            bar->setValue(100);
        else if (total > 0)
            bar->setValue(int(download->receivedBytes() * 100 / total));
        else
            bar->setValue(0);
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
        state = download->message();
        break;
    }
    row->setText(StateColumn, state);
    row->setToolTip(StateColumn, state);
    if (row == m_ui->list->currentItem())
        updateButtons();
}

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
}
