/*
 * Checks how a QCefView handles pages that try to open another window: what its pop-up hook is
 * asked and what follows from the answer. Each view test loads an opener page from the loopback
 * server into a PolicyView, clicks one element and waits for the recorded question. A suppressed
 * request must end in one onNewTab signal and no new window, an allowed one in a new visible
 * window and no signal. New windows are found by comparing the visible top-level widgets before
 * and after the click, so windows left over from an earlier row must be gone first.
 */
#include "TestSupport.h"
#include "qcefview/PopupRequest.h"
#include "qcefview/QCefView.h"

#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

// A view whose pop-up policy the test sets, and which remembers what it was asked.
class PolicyView : public QCefView
{
public:
    // The arguments of one onBeforePopup call, copied so that a test can compare them after the
    // hook has returned.
    struct Ask
    {
        qint64 frameId;
        QString targetUrl;
        QString targetFrameName;
        CefWindowOpenDisposition disposition;
    };

    PolicyView() : QCefView(QString(), QCefSetting::defaultProfile()) { }

    // The hook's return value: true keeps the window from opening and sends the URL through
    // onNewTab instead, false lets the window appear.
    bool suppress = false;
    // One entry for each hook call, in call order. A second entry for a single click means the
    // same request was asked about twice.
    QList<Ask> asks;

protected:
    // Gives the same answer whatever the target is. The two reference parameters are left as they
    // came in, so a pop-up is never changed from here, only allowed or refused.
    bool onBeforePopup(qint64 frameId, const QString &targetUrl, const QString &targetFrameName,
                       CefWindowOpenDisposition targetDisposition, QCefSetting &settings,
                       bool &DisableJavascriptAccess) override
    {
        Q_UNUSED(settings)
        Q_UNUSED(DisableJavascriptAccess)
        asks.append({frameId, targetUrl, targetFrameName, targetDisposition});
        return suppress;
    }
};

// topLevelWidgets() also lists hidden windows. Counting those would mistake a widget that exists
// but was not shown for an opened pop-up.
QList<QWidget *> visibleWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            windows.append(widget);
    }
    return windows;
}

// The engine's window that is visible now and was not before.
QWebEngineView *newPageWindow(const QList<QWidget *> &windowsBefore)
{
    // Looks once and does not wait, so callers first wait for the window count to grow. The result
    // is null when nothing is new, and also when the new window is not a QWebEngineView.
    for (QWidget *window : visibleWindows()) {
        if (!windowsBefore.contains(window))
            return qobject_cast<QWebEngineView *>(window);
    }
    return nullptr;
}

} // namespace

class TestPopup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void dispositionFromWindowType_data();
    void dispositionFromWindowType();
    void popup_data();
    void popup();
    void popupThatNeverNavigates_data();
    void popupThatNeverNavigates();

private:
    // A shown view on the opener page with that policy; null when the page did not load.
    PolicyView *openerView(bool suppress);

    // One server for all rows, so its hit counts keep growing from row to row.
    LoopbackServer m_server;
};

PolicyView *TestPopup::openerView(bool suppress)
{
    auto *view = new PolicyView;
    // Set before the page loads, so the policy is in place for the first pop-up the page can ask
    // for.
    view->suppress = suppress;
    showInWindow(view);
    return waitForLoad(view, m_server.url("/opener")) == 200 ? view : nullptr;
}

void TestPopup::initTestCase()
{
    // Each element is 60 pixels high and 300 wide, which gives the simulated click a box to hit.
    // The query after /target differs for each element, so the server's hits can be told apart by
    // what was clicked.
    m_server.addPage("/opener", "<html><body style=\"margin:0\">"
                                "<a id=blank href=\"/target?link\" target=\"_blank\" "
                                "style=\"display:block;width:300px;height:60px\">blank</a>"
                                "<button id=open style=\"width:300px;height:60px\" "
                                "onclick=\"window.open('/target?open')\">open</button>"
                                "<button id=dialog style=\"width:300px;height:60px\" "
                                "onclick=\"window.open('/target?dialog', 'd', 'width=400,height=300')\">dialog</button>"
                                "<button id=empty style=\"width:300px;height:60px\" "
                                "onclick=\"window.open('').document.title = 'Filled'\">empty</button>"
                                "</body></html>");
    m_server.addPage("/target", "<html><head><title>Target</title></head><body>t</body></html>");
}

void TestPopup::cleanup()
{
    // Runs after each data row, also a failed one. A pop-up left open here would be counted in the
    // next row's list of windows.
    for (QWidget *widget : QApplication::topLevelWidgets())
        delete widget;
}

void TestPopup::dispositionFromWindowType_data()
{
    QTest::addColumn<int>("windowType");
    QTest::addColumn<int>("disposition");
    QTest::newRow("tab") << int(QWebEnginePage::WebBrowserTab) << int(QCefView::CEF_WOD_NEW_FOREGROUND_TAB);
    QTest::newRow("background tab") << int(QWebEnginePage::WebBrowserBackgroundTab)
                                    << int(QCefView::CEF_WOD_NEW_BACKGROUND_TAB);
    QTest::newRow("dialog") << int(QWebEnginePage::WebDialog) << int(QCefView::CEF_WOD_NEW_POPUP);
    QTest::newRow("window") << int(QWebEnginePage::WebBrowserWindow) << int(QCefView::CEF_WOD_NEW_WINDOW);
}

void TestPopup::dispositionFromWindowType()
{
    QFETCH(int, windowType);
    QFETCH(int, disposition);
    // Calls the mapping directly, without a view or a page, so a failure here points at the
    // mapping and not at the engine's choice of window type.
    QCOMPARE(int(popupDisposition(QWebEnginePage::WebWindowType(windowType))), disposition);
}

void TestPopup::popup_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("disposition");
    QTest::addColumn<bool>("suppress");

    struct Gesture
    {
        const char *name;
        const char *selector;
        Qt::KeyboardModifiers modifiers;
        const char *target;
        QCefView::CefWindowOpenDisposition disposition;
    };
    // The modifier keys matter: the same link opens a foreground tab when clicked plainly, a
    // background tab with Ctrl and a window with Shift. For window.open, passing a size turns the
    // tab into a pop-up.
    const Gesture gestures[] = {
            {"blank link", "#blank", Qt::NoModifier, "/target?link", QCefView::CEF_WOD_NEW_FOREGROUND_TAB},
            {"ctrl blank link", "#blank", Qt::ControlModifier, "/target?link", QCefView::CEF_WOD_NEW_BACKGROUND_TAB},
            {"shift blank link", "#blank", Qt::ShiftModifier, "/target?link", QCefView::CEF_WOD_NEW_WINDOW},
            {"window.open", "#open", Qt::NoModifier, "/target?open", QCefView::CEF_WOD_NEW_FOREGROUND_TAB},
            {"window.open with features", "#dialog", Qt::NoModifier, "/target?dialog", QCefView::CEF_WOD_NEW_POPUP},
    };
    // Two policies times five gestures give ten rows, with names such as "blank link, suppressed".
    for (bool suppress : {true, false}) {
        for (const Gesture &g : gestures) {
            QTest::addRow("%s, %s", g.name, suppress ? "suppressed" : "shown")
                    << QString::fromLatin1(g.selector) << int(g.modifiers) << QByteArray(g.target) << int(g.disposition)
                    << suppress;
        }
    }
}

void TestPopup::popup()
{
    QFETCH(QString, selector);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, target);
    QFETCH(int, disposition);
    QFETCH(bool, suppress);

    PolicyView *view = openerView(suppress);
    QVERIFY(view);
    const QList<QWidget *> windowsBefore = visibleWindows();
    // A baseline is needed because rows share targets. Three gestures use /target?link, so after
    // "blank link, shown" has fetched it once, the Ctrl row starts at 1 and expects 2.
    const int targetHits = m_server.hits(target);
    QSignalSpy newTabs(view, &QCefView::onNewTab);

    clickElement(view, selector, Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE_WITH_TIMEOUT(view->asks.size(), 1, 10000);
    const PolicyView::Ask ask = view->asks.first();
    const QString targetUrl = m_server.url(target).toString();
    QCOMPARE(ask.targetUrl, targetUrl);
    QCOMPARE(int(ask.disposition), disposition);
    QCOMPARE(ask.frameId, qint64(1));
    // Expected to be empty even for the dialog button, whose script names its window 'd'.
    QVERIFY(ask.targetFrameName.isEmpty());

    if (suppress) {
        // Compared without a wait: once the loop above sees the question, the signal must already
        // have been emitted.
        QCOMPARE(newTabs.count(), 1);
        QCOMPARE(newTabs.first().at(0).toString(), targetUrl);
        // Give a stray window or a hidden load the chance to show up.
        QTest::qWait(1000);
        // Compares the lists themselves, not just their sizes, so a window that was closed or
        // swapped for another also fails.
        QCOMPARE(visibleWindows(), windowsBefore);
        QCOMPARE(m_server.hits(target), targetHits);
        QCOMPARE(view->asks.size(), 1);
        return;
    }

    QVERIFY(newTabs.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), windowsBefore.size() + 1, 10000);
    QWebEngineView *popupWindow = newPageWindow(windowsBefore);
    QVERIFY(popupWindow);
    QVERIFY(popupWindow->isWindow());
    QVERIFY(QTest::qWaitForWindowExposed(popupWindow));
    QTRY_COMPARE_WITH_TIMEOUT(popupWindow->page()->url().toString(), targetUrl, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(popupWindow->windowTitle(), QStringLiteral("Target"), 10000);
    // Exactly one fetch: finding out the URL for the question must not cost a request on top of
    // the one that fills the window.
    QCOMPARE(m_server.hits(target), targetHits + 1);
    QVERIFY(newTabs.isEmpty());

    // A window the page opened may be closed by its script.
    QPointer<QWebEngineView> watch(popupWindow);
    // The QPointer turns null only when the widget is destroyed, so merely hiding the window on
    // close would not pass.
    popupWindow->page()->runJavaScript(QStringLiteral("window.close()"));
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
}

void TestPopup::popupThatNeverNavigates_data()
{
    QTest::addColumn<bool>("suppress");
    QTest::newRow("suppressed") << true;
    QTest::newRow("shown") << false;
}

// window.open('') loads an empty page and never navigates: it is asked about as about:blank.
void TestPopup::popupThatNeverNavigates()
{
    QFETCH(bool, suppress);

    PolicyView *view = openerView(suppress);
    QVERIFY(view);
    const QList<QWidget *> windowsBefore = visibleWindows();
    QSignalSpy newTabs(view, &QCefView::onNewTab);

    clickElement(view, QStringLiteral("#empty"));
    QTRY_COMPARE_WITH_TIMEOUT(view->asks.size(), 1, 10000);
    QCOMPARE(view->asks.first().targetUrl, QStringLiteral("about:blank"));
    QCOMPARE(int(view->asks.first().disposition), int(QCefView::CEF_WOD_NEW_FOREGROUND_TAB));
    // No pending page is left behind, whichever way it went.
    QTRY_VERIFY(view->findChildren<PopupRequest *>().isEmpty());

    if (suppress) {
        QCOMPARE(newTabs.count(), 1);
        QCOMPARE(newTabs.first().at(0).toString(), QStringLiteral("about:blank"));
        // That no window appears can only be checked after giving one time to do so, as in
        // popup().
        QTest::qWait(1000);
        QCOMPARE(visibleWindows(), windowsBefore);
        return;
    }
    QVERIFY(newTabs.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(visibleWindows().size(), windowsBefore.size() + 1, 10000);
    QWebEngineView *popupWindow = newPageWindow(windowsBefore);
    QVERIFY(popupWindow);
    // The opener filled it.
    QTRY_COMPARE_WITH_TIMEOUT(popupWindow->windowTitle(), QStringLiteral("Filled"), 10000);
}

QCEFVIEW_TEST_MAIN(TestPopup)
#include "tst_popup.moc"
