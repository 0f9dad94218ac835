#include "WindowFixture.h"

// The ways of closing that end the client. Each runs in a process of its own (see
// CMakeLists.txt): once the application has quit, its event loops do not start again.
class QuitPathTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void quitWhenCloseTellsThePageAndQuits()
    {
        MainWindow *w = openWindow(MainWindow::SingleView);
        appSettings()->isQuitWhenClose = true;
        QSignalSpy logout(w->session()->jsChannel(), &JsChannel::logoutWsNoticeCenterInHtml);
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, w, [w] { w->close(); });
        QCOMPARE(qApp->exec(), 0); // the close ends the event loop
        QCOMPARE(logout.count(), 1);
        QVERIFY(!w->isVisible());
    }

    void lastTabQuestionAnsweredYesQuits()
    {
        MainWindow *w = openWindow(MainWindow::Tabs);
        QSignalSpy logout(w->session()->jsChannel(), &JsChannel::logoutWsNoticeCenterInHtml);
        answerNextQuestion(QStringLiteral("是"));
        QTimer::singleShot(0, w, [w] { QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier); });
        QCOMPARE(qApp->exec(), 0);
        QCOMPARE(logout.count(), 1);
    }
};

QCEFVIEW_TEST_MAIN(QuitPathTest)
#include "tst_quit_paths.moc"
