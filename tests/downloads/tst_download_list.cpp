// The downloads list between runs and in its window: what the last run left is read back from
// the data folder (a file gone since reads as removed), entries can be taken off or retried,
// and the window shows states and sizes whole in one unit system.
#include "core/AppSettings.h"
#include "downloads/DownloadHistory.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadsWindow.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Has to follow the order of the columns in the window's list, since the texts and widths below
// are looked up by these numbers.
enum Column { NameColumn, ProgressColumn, SizeColumn, SpeedColumn, StateColumn };

// An ended download of 2 MiB, fully received whatever its state. The name goes into the URL as
// well, so entries with different names can be told apart by URL, which the retry test relies on.
DownloadHistory::Entry entry(const QString &folder, const QString &name, const QString &state,
                             const QString &message = QString())
{
    DownloadHistory::Entry e;
    e.url = QUrl(QStringLiteral("http://127.0.0.1:8765/attachments/files/") + name);
    e.folder = folder;
    e.fileName = name;
    e.state = state;
    e.message = message;
    e.receivedBytes = 2 * 1024 * 1024;
    e.totalBytes = 2 * 1024 * 1024;
    e.ended = QDateTime::currentDateTimeUtc();
    return e;
}

} // namespace

class TestDownloadList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void keepsTheLastHundredPrivately();
    void readsBackWhatTheLastRunLeft();
    void dropsEntriesItDidNotWrite();
    void takesEntriesOffAndKeepsThat();
    void retriesFailedAndCancelledOnly();
    void windowShowsEveryTextWhole();

private:
    QTemporaryDir m_home;
    QString m_folder;
};

void TestDownloadList::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Qt takes its data and config folders from these variables on Linux. They are set before any
    // test asks for the history's path, so the user's real list is not touched.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    // Both names become folders in the path of the history file:
    // data/BREVANTA/Tarvik/downloads.json.
    QCoreApplication::setOrganizationName(QStringLiteral("BREVANTA"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvik"));
    m_folder = m_home.filePath(QStringLiteral("下载"));
    QVERIFY(QDir().mkpath(m_folder));
    setAppSettings(nullptr);
}

// Runs before each test. The history file and the download folder are on disk and would otherwise
// carry entries and files from one test into the next. That there is no history file to remove is
// fine, so the result is not checked.
void TestDownloadList::init()
{
    QFile::remove(DownloadHistory::filePath());
    QDir(m_folder).removeRecursively();
    QVERIFY(QDir().mkpath(m_folder));
}

void TestDownloadList::keepsTheLastHundredPrivately()
{
    QList<DownloadHistory::Entry> entries;
    // Numbered 0 to 104. The oldest come first and are the ones cut, so 文件0 to 文件4 go and 文件5 is
    // the first one kept.
    for (int i = 0; i < 105; ++i)
        entries << entry(m_folder, QStringLiteral("文件%1.bin").arg(i), QStringLiteral("failed"));
    QVERIFY(DownloadHistory::save(entries));
    QCOMPARE(DownloadHistory::filePath(), m_home.filePath(QStringLiteral("data/BREVANTA/Tarvik/downloads.json")));
    // Qt reports the owner's rights a second time as those of the current user, so a file of mode
    // 0600 shows all four flags and none for group or others.
    QCOMPARE(QFile::permissions(DownloadHistory::filePath()),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QList<DownloadHistory::Entry> kept = DownloadHistory::load();
    QCOMPARE(kept.size(), DownloadHistory::kKept);
    QCOMPARE(kept.first().fileName, QStringLiteral("文件5.bin"));
    QCOMPARE(kept.last().fileName, QStringLiteral("文件104.bin"));
    QCOMPARE(kept.last().url, entries.last().url);
}

void TestDownloadList::readsBackWhatTheLastRunLeft()
{
    // The only file that is really created. The entry 已移走.txt also says completed but has nothing
    // on disk, so it has to come back as Removed.
    QFile there(m_folder + QStringLiteral("/周报.txt"));
    QVERIFY(there.open(QIODevice::WriteOnly));
    there.write("x");
    there.close();
    QVERIFY(DownloadHistory::save({entry(m_folder, QStringLiteral("周报.txt"), QStringLiteral("completed")),
                                   entry(m_folder, QStringLiteral("已移走.txt"), QStringLiteral("completed")),
                                   entry(m_folder, QStringLiteral("中断.bin"), QStringLiteral("failed"),
                                         QStringLiteral("失败 - 网络连接中断"))}));
    // The constructor alone reads the history; no call to load it follows.
    DownloadManager manager;
    const QList<Download *> downloads = manager.downloads();
    QCOMPARE(downloads.size(), 3);
    QCOMPARE(downloads.at(0)->state(), Download::Completed);
    QCOMPARE(downloads.at(1)->state(), Download::Removed);
    QCOMPARE(downloads.at(2)->state(), Download::Failed);
    QCOMPARE(downloads.at(2)->message(), QStringLiteral("失败 - 网络连接中断"));
    QCOMPARE(manager.runningCount(), 0);

    // Moved away while the client runs: seen when asked again (the window asks when shown).
    QVERIFY(QFile::remove(there.fileName()));
    // Set up after the manager has read its list, so that it counts only what checkFiles()
    // reports.
    QSignalSpy changed(&manager, &DownloadManager::changed);
    manager.checkFiles();
    // The list was fetched before the check and still shows the new state: the Download objects
    // are updated in place, not replaced.
    QCOMPARE(downloads.at(0)->state(), Download::Removed);
    QCOMPARE(changed.size(), 1);
}

void TestDownloadList::dropsEntriesItDidNotWrite()
{
    QFile file(DownloadHistory::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Four of the five are dropped, each for its own reason: a name that leads out of its folder,
    // an empty folder, an empty name, and an element that is no object. The bad ones must not take
    // the good last one with them.
    file.write(R"([{"folder": "/tmp", "fileName": "../../etc/passwd", "state": "completed"},
                  {"folder": "", "fileName": "a.txt", "state": "completed"},
                  {"folder": "/tmp", "fileName": "", "state": "failed"},
                  "not an object",
                  {"folder": "/tmp", "fileName": "好.txt", "state": "failed"}])");
    file.close();
    const QList<DownloadHistory::Entry> kept = DownloadHistory::load();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().fileName, QStringLiteral("好.txt"));

    // Opening for writing only truncates the file, so nothing of the valid list above remains.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    QVERIFY(DownloadHistory::load().isEmpty());
}

void TestDownloadList::takesEntriesOffAndKeepsThat()
{
    QVERIFY(DownloadHistory::save({entry(m_folder, QStringLiteral("一.txt"), QStringLiteral("cancelled")),
                                   entry(m_folder, QStringLiteral("二.txt"), QStringLiteral("failed")),
                                   entry(m_folder, QStringLiteral("三.txt"), QStringLiteral("failed"))}));
    {
        // The block ends the manager's life before the file is read, as the end of a run would. A
        // second manager below then starts from what this one left.
        DownloadManager manager;
        QSignalSpy removed(&manager, &DownloadManager::removed);
        // Index 1 is 二.txt, the middle one, so 一.txt and 三.txt stay in their order.
        manager.remove(manager.downloads().at(1));
        QCOMPARE(removed.size(), 1);
    }
    QCOMPARE(DownloadHistory::load().size(), 2);
    QCOMPARE(DownloadHistory::load().last().fileName, QStringLiteral("三.txt"));
    {
        DownloadManager manager;
        // Cancelled and failed entries both count as ended, so nothing is left in the list or,
        // after the block, in the file.
        manager.clearEnded();
        QVERIFY(manager.downloads().isEmpty());
    }
    QVERIFY(DownloadHistory::load().isEmpty());
}

void TestDownloadList::retriesFailedAndCancelledOnly()
{
    // Without this file the first entry would read as removed, and the refusal below would no
    // longer be about a completed download.
    QFile there(m_folder + QStringLiteral("/好.txt"));
    QVERIFY(there.open(QIODevice::WriteOnly));
    there.close();
    QVERIFY(DownloadHistory::save({entry(m_folder, QStringLiteral("好.txt"), QStringLiteral("completed")),
                                   entry(m_folder, QStringLiteral("坏.bin"), QStringLiteral("failed")),
                                   entry(m_folder, QStringLiteral("停.bin"), QStringLiteral("cancelled"))}));
    DownloadManager manager;
    QVERIFY(!manager.retry(manager.downloads().at(1))); // nothing can start it yet
    QList<QUrl> started;
    // Stands in for the engine: it notes the URL and reports success, but no download ever begins.
    manager.setStarter([&](const QUrl &url) {
        started << url;
        return true;
    });
    QVERIFY(!manager.retry(manager.downloads().at(0)));
    QVERIFY(manager.retry(manager.downloads().at(1)));
    QVERIFY(!manager.retry(manager.downloads().at(1))); // asked already, the engine has not come
    QVERIFY(manager.retry(manager.downloads().at(2)));
    // The starter was called exactly twice, so the refused retries, of the completed entry and of
    // the one already asked for, did not reach it.
    QCOMPARE(started, (QList<QUrl> {manager.downloads().at(1)->url(), manager.downloads().at(2)->url()}));
}

void TestDownloadList::windowShowsEveryTextWhole()
{
    DownloadHistory::Entry small = entry(m_folder, QStringLiteral("小.txt"), QStringLiteral("cancelled"), "已取消");
    // The total stays at 2 MiB. The window has to show 38 B for this cancelled download, so the
    // size column goes by what was received.
    small.receivedBytes = 38;
    QVERIFY(DownloadHistory::save({small,
                                   entry(m_folder, QStringLiteral("中断的附件.bin"), QStringLiteral("failed"),
                                         QStringLiteral("失败 - 网络连接中断")),
                                   entry(m_folder, QStringLiteral("已移走.txt"), QStringLiteral("completed"))}));
    DownloadManager manager;
    DownloadsWindow window(&manager);
    window.showAndRaise();
    // The column widths compared below mean something only once the window has been laid out on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("list"));
    QVERIFY(list);
    QCOMPARE(list->topLevelItemCount(), 3);
    // The newest first.
    QTreeWidgetItem *removed = list->topLevelItem(0);
    // The history is saved oldest first and shown the other way round, so the entry saved last is
    // row 0 and the cancelled one, saved first, is row 2.
    QTreeWidgetItem *failed = list->topLevelItem(1);
    QTreeWidgetItem *cancelled = list->topLevelItem(2);
    QCOMPARE(removed->text(StateColumn), QStringLiteral("已删除"));
    QCOMPARE(failed->text(StateColumn), QStringLiteral("失败 - 网络连接中断"));
    // 2 * 1024 * 1024 bytes read as 2.0 MB, so units step by 1024.
    QCOMPARE(failed->text(SizeColumn), QStringLiteral("2.0 MB"));
    QCOMPARE(cancelled->text(SizeColumn), QStringLiteral("38 B"));
    // No progress bar on an ended download: its state says how it went.
    QVERIFY(!list->itemWidget(failed, ProgressColumn));
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        for (int column : {SizeColumn, StateColumn}) {
            const QString text = list->topLevelItem(row)->text(column);
            // A section narrower than its text would cut it off with an ellipsis. On failure the
            // text concerned is printed.
            QVERIFY2(list->header()->sectionSize(column) >= metrics.horizontalAdvance(text), qPrintable(text));
        }

    list->setCurrentItem(failed);
    // The buttons follow the current row. A failed download can be tried again but has no finished
    // file to open; a removed one allows neither.
    QVERIFY(window.findChild<QPushButton *>(QStringLiteral("retryButton"))->isEnabled());
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("openButton"))->isEnabled());
    list->setCurrentItem(removed);
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("retryButton"))->isEnabled());
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("openButton"))->isEnabled());

    // All three entries have ended, so clearing empties the list.
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("clearButton")), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), 0);

    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
}

// Widgets need a QApplication, which the guiless main of the other tests does not create.
QTEST_MAIN(TestDownloadList)
#include "tst_download_list.moc"
