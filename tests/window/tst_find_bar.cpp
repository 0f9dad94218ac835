// Find in page with the real window: Ctrl+F, the count, next and previous, Escape.
#include "WindowFixture.h"
#include "page/FindBar.h"

#include <QLineEdit>

// The inherited fixture opens the window; the test sends real key events and reads the result from
// the bar's count text.
class FindBarTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void findsAndCountsInEveryMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("single view") << int(MainWindow::SingleView);
        QTest::newRow("tabs") << int(MainWindow::Tabs);
        QTest::newRow("browser mode") << int(MainWindow::TabsWithToolBar);
    }
    void findsAndCountsInEveryMode()
    {
        QFETCH(int, mode);
        // "Vega" five times, one of them in another case; "Vegan" nowhere.
        m_server.addPage("/long", "<html><body><p>Vega one</p><p>two vega</p><p>VEGA three</p>"
                                  "<p>four Vega</p><p>Vega five</p></body></html>");
        MainWindow *w = openWindow(mode);
        w->show();
        // Keyboard focus needs an active window, so the keys wait for it.
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(waitForLoad(w->currentView(), m_server.url("/long")), 200);
        QVERIFY(!w->findBar()); // built at first use

        QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
        FindBar *bar = w->findBar();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        auto *text = bar->findChild<QLineEdit *>(QStringLiteral("findText"));
        // The count and the focus may arrive later through the event loop, hence the retrying
        // checks.
        QTRY_VERIFY(text->hasFocus());

        QTest::keyClicks(text, QStringLiteral("vega"));
        // The lower-case "vega" matches all five spellings, so the search ignores case.
        QTRY_COMPARE(bar->countText(), QStringLiteral("1/5"));
        QTest::keyClick(text, Qt::Key_Return);
        QTRY_COMPARE(bar->countText(), QStringLiteral("2/5"));
        QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE(bar->countText(), QStringLiteral("1/5"));
        // Going back from the first match wraps round to the last, 1/5 to 5/5.
        QTest::keyClick(text, Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE(bar->countText(), QStringLiteral("5/5"));

        // The field now reads "vegan", which is nowhere on the page.
        QTest::keyClick(text, Qt::Key_N);
        QTRY_COMPARE(bar->countText(), QStringLiteral("无匹配"));

        QTest::keyClick(text, Qt::Key_Escape);
        // Escape hides the bar without deleting it, so the same pointer serves again below.
        QVERIFY(!bar->isVisible());
        // Opening it again searches the text still in the field, selected for a new one.
        QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QTRY_COMPARE(bar->countText(), QStringLiteral("无匹配"));
        QCOMPARE(text->selectedText(), QStringLiteral("vegan"));
        // End drops the selection first; otherwise Backspace would clear the whole field. Now it
        // removes just the n, and "vega" finds its five matches again.
        QTest::keyClick(text, Qt::Key_End);
        QTest::keyClick(text, Qt::Key_Backspace);
        QTRY_COMPARE(bar->countText(), QStringLiteral("1/5"));
    }
};

QCEFVIEW_TEST_MAIN(FindBarTest)
#include "tst_find_bar.moc"
