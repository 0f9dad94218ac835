// The download progress dialog: what it shows, how far its bar goes, and when it may close.
#include "update/ProgressDialog.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class ProgressDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void showsTheAddressInDisplayForm()
    {
        ProgressDialog dialog(QUrl(QStringLiteral("http://user:secret@127.0.0.1:8765/installers/tarvik%20setup.sh")));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("下载进度"));
        QCOMPARE(dialog.labelText(), QStringLiteral("下载 http://user@127.0.0.1:8765/installers/tarvik setup.sh."));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog.minimum(), 0);
        QCOMPARE(dialog.value(), 0);
        QCOMPARE(dialog.minimumDuration(), 0);
        QCOMPARE(dialog.minimumSize(), QSize(400, 75));
        QCOMPARE(dialog.sizeHint(), QSize(450, 200));
        QVERIFY(dialog.isClosable());
    }

    void progress_data()
    {
        QTest::addColumn<qint64>("bytesRead");
        QTest::addColumn<qint64>("totalBytes");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("visible");
        QTest::newRow("start") << qint64(0) << qint64(1000) << 1000 << 0 << true;
        QTest::newRow("half") << qint64(500) << qint64(1000) << 1000 << 500 << true;
        // At its end the dialog resets itself (value -1) and hides.
        QTest::newRow("complete") << qint64(1000) << qint64(1000) << 1000 << -1 << false;
        QTest::newRow("int range exactly")
                << qint64(2147483000) << qint64(2147483647) << 2147483647 << 2147483000 << true;
        // Beyond the int range both shrink by the same factor (here 3).
        QTest::newRow("6 GB, half") << qint64(3000000000) << qint64(6000000000) << 2000000000 << 1000000000 << true;
        QTest::newRow("past 4 GiB") << qint64(4294967306) << qint64(4294968296) << 1431656098 << 1431655768 << true;
        QTest::newRow("6 GB, complete") << qint64(6000000000) << qint64(6000000000) << 2000000000 << -1 << false;
    }

    void progress()
    {
        QFETCH(qint64, bytesRead);
        QFETCH(qint64, totalBytes);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(bool, visible);
        ProgressDialog dialog(QUrl(QStringLiteral("http://127.0.0.1/setup.sh")));
        dialog.show();
        dialog.networkReplyProgress(bytesRead, totalBytes);
        QCOMPARE(dialog.maximum(), maximum);
        QCOMPARE(dialog.value(), value);
        QCOMPARE(dialog.isVisible(), visible);
    }

    void unknownTotalIsPassedOn()
    {
        ProgressDialog dialog(QUrl(QStringLiteral("http://127.0.0.1/setup.sh")));
        dialog.show();
        dialog.networkReplyProgress(4096, -1);
        QCOMPARE(dialog.maximum(), -1);
        QVERIFY(dialog.isVisible());
        dialog.networkReplyProgress(8192, 16384);
        QCOMPARE(dialog.maximum(), 16384);
        QCOMPARE(dialog.value(), 8192);
    }

    void closing_data()
    {
        QTest::addColumn<bool>("closable");
        QTest::addColumn<bool>("cancelButton");
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<bool>("stillShown");
        QTest::addColumn<int>("cancels");
        QTest::newRow("closable, closed") << true << true << false << false << 1;
        QTest::newRow("closable, Escape") << true << true << true << false << 1;
        QTest::newRow("forced, closed") << false << false << false << true << 0;
        QTest::newRow("forced, Escape") << false << false << true << true << 0;
    }

    void closing()
    {
        QFETCH(bool, closable);
        QFETCH(bool, cancelButton);
        QFETCH(bool, byEscape);
        QFETCH(bool, stillShown);
        QFETCH(int, cancels);
        ProgressDialog dialog(QUrl(QStringLiteral("http://127.0.0.1/setup.sh")));
        dialog.setClosable(closable);
        if (!cancelButton)
            dialog.setCancelButton(nullptr);
        QSignalSpy canceled(&dialog, &QProgressDialog::canceled);
        dialog.show();
        dialog.networkReplyProgress(10, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        if (byEscape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QCOMPARE(dialog.isVisible(), stillShown);
        QCOMPARE(canceled.count(), cancels);
    }
};

QTEST_MAIN(ProgressDialogTest)
#include "tst_progress_dialog.moc"
