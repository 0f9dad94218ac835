/*
 * Drives the notice pop-ups as real top-level windows on an X11 display and checks what the user,
 * the window manager and the web page would notice. Each test gets a fresh bridge and manager from
 * init(), brings notices in directly, through the pending queue or through a page on the web
 * channel, then finds widgets by object name. Signals to the page and requests to raise the main
 * window land in m_log, so one comparison covers both content and order. Where the real pointer,
 * keyboard or window manager matters, helpers run xdotool and xprop instead of synthesising Qt
 * events. Many waits are worked out from a 2 s stay time with 500 ms fades on either side.
 */
#include "ChannelClient.h"
#include "ChannelFixture.h"
#include "CompositingManager.h"
#include "NoticeFixture.h"
#include "bridge/JsChannel.h"
#include "notify/NotifyManager.h"
#include "notify/NotifyWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QX11Info>
#include <QtTest>

#include <xcb/shape.h>

#include <cstdlib>
#include <memory>

namespace {

// Types through the X server (XTEST) into whatever has the keyboard.
bool realTyping(const QString &text)
{
    // execute() blocks until the tool exits and gives a negative value if it can't start or
    // crashes, so comparing with 0 catches those cases as well as an error exit.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text})
           == 0;
}

// One property of the window as xprop shows it.
QByteArray xProperty(QWidget *window, const char *name)
{
    // A tool that is missing or too slow leaves the output empty or cut short, so the caller's
    // comparison fails instead of the test hanging. Trimming drops the final newline, which lets
    // callers compare the whole line.
    QProcess tool;
    tool.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()), QLatin1String(name)});
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput().trimmed();
}

// The window manager's active window, as other X clients see it.
quint64 activeXWindow()
{
    // xdotool prints the window ID in decimal, so it compares directly with winId(). Empty or
    // non-numeric output converts to 0, which is no window's ID.
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput().trimmed().toULongLong();
}

// A click through the X server (XTEST), where the pointer really is.
// Keys through XTEST to the window that has the keyboard, e.g. "shift+Tab".
bool realKeys(const QStringList &keys)
{
    // Each list entry is one key or chord and they are pressed in list order, so {"shift+Tab",
    // "Return"} moves the focus back first and then presses the button it reached.
    return QProcess::execute(QStringLiteral("xdotool"),
                             QStringList {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")}
                                     + keys)
           == 0;
}

// Clicks with the left button at a point in global coordinates. The pointer stays there
// afterwards, which matters because a hovered pop-up doesn't time out; init() moves it away before
// the next test.
bool realClick(const QPoint &globalPoint)
{
    // Move and click go into one xdotool command, which runs them in order, so the button is
    // pressed only after the pointer has been sent to the point.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(globalPoint.x()),
                              QString::number(globalPoint.y()), QStringLiteral("click"), QStringLiteral("1")})
           == 0;
}

// Whether the label shows its text as the characters it holds: with Qt's automatic format a
// text that starts like markup would be drawn as rich text instead.
bool showsAsWritten(QLabel *label)
{
    // A label set to rich text or Markdown fails here whatever it holds. With AutoText the answer
    // depends on the current text, so the check is only as good as the sample text in the label.
    return label->textFormat() == Qt::PlainText
           || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// Moves the pointer through the X server (XTEST), as the user's mouse would.
bool realPointerTo(const QPoint &globalPoint)
{
    // Qt's global coordinates are handed over as X pixels, so the helpers that move the pointer
    // rely on a device pixel ratio of 1.
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(globalPoint.x()),
                                                         QString::number(globalPoint.y())})
           == 0;
}

// The window's bounding shape as the X server keeps it.
QRegion boundingShape(QWidget *window)
{
    // Asking on Qt's own connection keeps the order: the server handles shape requests Qt has
    // already sent on it before it answers this one.
    xcb_connection_t *connection = QX11Info::connection();
    auto *reply = xcb_shape_get_rectangles_reply(
            connection, xcb_shape_get_rectangles(connection, xcb_window_t(window->winId()), XCB_SHAPE_SK_BOUNDING),
            nullptr);
    QRegion shape;
    // No reply gives an empty region, the same as a window with no shape at all. Callers have to
    // check for an empty region before they read anything into a point lying outside it.
    if (!reply)
        return shape;
    // The rectangles lie inside the reply's own memory, so the reply may be freed only after the
    // loop has copied them into the region.
    const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        shape += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    // xcb allocates replies with malloc() and leaves them to the caller, hence free() and not
    // delete.
    std::free(reply);
    return shape;
}

} // namespace

// Pop-ups as real top-level windows on the test display.
class NotifyPopupsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for a data-driven
    // one around each row, so rows don't inherit pop-ups from one another.
    void init();
    void cleanup();

    void windowAndWidgetTree();
    // A slot ending in _data fills the table for the test of the same name, which then runs once
    // per row and reads the columns with QFETCH or QTEST.
    void slotPositions_data();
    void slotPositions();
    void fourInSuccession();
    void burstLeavesNothingBehind();
    void postedBurstEndsAsOneByOne_data();
    void postedBurstEndsAsOneByOne();
    void loneNoticeFromThePagePopsUpAtOnce();
    void postedBurstBuildsOnlyWhatStays();
    void fadeOutDuringPostedBurst();
    void refillFromFullListWaits();
    void refillFromPartialListAtOnce();
    void negativeKindIsDropped();
    void buttons_data();
    void buttons();
    void acceptAndRejectNeedTheBridge();
    void leftClickFadesOutQuietly();
    void rightClickDoesNothing();
    void texts_data();
    void texts();
    void pageTextsShowAsWritten_data();
    void pageTextsShowAsWritten();
    void otherKindHasNoCaption();
    void longTitleTakesTwoLines();
    void staysForStayTime();
    void secondFadeOutDisappearsOnce();
    void clickDuringFadeInSkipsStay();
    void showsWithoutTakingTheFocus();
    void keyboardOnRequest_data();
    void keyboardOnRequest();
    void keyboardHoldsTheStayTime();
    void withoutCompositorShapedAndAtOnce();
    void hoveredPopupOutlivesStayTime_data();
    void hoveredPopupOutlivesStayTime();
    void hoverTurnsFadeOutBack();

private:
    // Adds a notice and returns the newest pop-up, or null if none is on screen. The default title
    // turns up again in the expected log entries, such as "read:notify-标题".
    NotifyWindow *add(int kind, const QString &title = QStringLiteral("标题"),
                      const QString &content = QStringLiteral("内容"));
    static QWidget *child(NotifyWindow *popup, const char *name);
    static QString text(NotifyWindow *popup, const char *name);
    // The expected top left corner of a slot, worked out here on its own so that the manager's
    // popupPosition() is checked against something other than itself.
    QPoint slot(int index) const;
    QStringList titles() const;
    // A page on the bridge whose every sendMsgFromHtml text is posted as a pop-up notice with
    // that title.
    bool connectPage(ChannelFixture &page, ChannelClient &client);
    // Sends all titles as one batch of calls without waiting for an answer between them.
    static void sendBurst(ChannelClient &client, const QStringList &titles);

    // The manager is handed a plain pointer to the bridge. Members are destroyed in reverse order,
    // so with the bridge declared first it outlives the manager here too, as it does in cleanup().
    std::unique_ptr<JsChannel> m_js;
    std::unique_ptr<NotifyManager> m_manager;
    QStringList m_log; // what reached the page, and "front"
};

void NotifyPopupsTest::init()
{
    // Away from the pop-ups' corner, where a click of the last test may have left it: a
    // pop-up under the pointer stays.
    QVERIFY(realPointerTo(QPoint(0, QGuiApplication::primaryScreen()->geometry().bottom())));
    // The same test object serves all tests, so entries from the previous one would otherwise
    // still be in the log.
    m_log.clear();
    m_js = std::make_unique<JsChannel>();
    m_manager = std::make_unique<NotifyManager>();
    // A stayTime of 2 is in seconds and becomes 2000 ms in the pop-up. The waits in the tests
    // below are chosen around that value, so changing it means going through them as well.
    m_manager->setNoticePolicy(m_js.get(), policy(R"({"status":1,"stayTime":2})"));
    m_manager->setBringToFrontHandler([this] { m_log << QStringLiteral("front"); });
    // Makes one logging slot per signal. The inner lambda keeps only the pointer to the name,
    // which is fine for the string literals passed here but would dangle with a temporary string.
    auto logAs = [this](const char *name) {
        return [this, name](const QString &arg) { m_log << QLatin1String(name) + QLatin1Char(':') + arg; };
    };
    connect(m_js.get(), &JsChannel::showMsgNotificationInHtml, this, logAs("show"));
    connect(m_js.get(), &JsChannel::noticeReadInHtml, this, logAs("read"));
    connect(m_js.get(), &JsChannel::receiveScheduleInHtml, this, logAs("accept"));
    connect(m_js.get(), &JsChannel::rejectScheduleInHtml, this, logAs("reject"));
}

// Order matters: the manager goes first, while the bridge it points to still exists, and the
// bridge goes last.
void NotifyPopupsTest::cleanup()
{
    m_manager.reset();
    // Objects given to deleteLater() wait for the event loop. Sending just those events now, for
    // all receivers, destroys leftover pop-ups before the next test starts counting windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_js.reset();
}

NotifyWindow *NotifyPopupsTest::add(int kind, const QString &title, const QString &content)
{
    m_manager->addNotice(popupNotice(kind, title, content));
    // The newest pop-up is at the end of the list. If a notice is dropped while others are on
    // screen, this returns an older one, so a null result says something only when the screen was
    // empty before.
    return m_manager->visiblePopups().isEmpty() ? nullptr : m_manager->visiblePopups().last();
}

QWidget *NotifyPopupsTest::child(NotifyWindow *popup, const char *name)
{
    return popup->findChild<QWidget *>(QLatin1String(name));
}

QString NotifyPopupsTest::text(NotifyWindow *popup, const char *name)
{
    auto *label = popup->findChild<QLabel *>(QLatin1String(name));
    // A placeholder instead of an empty string keeps a missing label apart from one that is there
    // but has no text, which otherKindHasNoCaption() relies on.
    return label ? label->text() : QStringLiteral("<missing>");
}

QPoint NotifyPopupsTest::slot(int index) const
{
    // Top right of the primary screen, 364 in from its right coordinate, 194 per slot.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920 x 1080 screen at the origin x is 0 + 1920 - 1 - 364 = 1555, and the slots start at
    // y = 40, 234 and 428. With windows of 344 x 174 that leaves 20 pixels between neighbouring
    // slots.
    return QPoint(screen.x() + screen.width() - 1 - 364, screen.y() + 40 + 194 * index);
}

QStringList NotifyPopupsTest::titles() const
{
    // Titles in list order, oldest first, which is also the slot order from top to bottom.
    QStringList shown;
    for (NotifyWindow *popup : m_manager->visiblePopups())
        shown << popup->title();
    return shown;
}

bool NotifyPopupsTest::connectPage(ChannelFixture &page, ChannelClient &client)
{
    // Goes through postNotice(), not addNotice(), since posted notices may be gathered before they
    // are shown. The connection ends with the page, which is local to each test, so none is left
    // for the next one.
    connect(&page.js, &JsChannel::recvMsgFromHtml, this,
            [this](const QString &title) { m_manager->postNotice(popupNotice(0, title, QStringLiteral("内容"))); });
    // The client has to be connected before it can set up the channel; if opening fails, init()
    // isn't tried and the caller's QVERIFY reports it.
    return client.open(page.port(), ChannelFixture::origin) && client.init();
}

void NotifyPopupsTest::sendBurst(ChannelClient &client, const QStringList &titles)
{
    // One argument array per call, each with a single title, in the order in which the page sends
    // them.
    QList<QJsonArray> calls;
    for (const QString &title : titles)
        calls << QJsonArray {title};
    client.invokeAll(QStringLiteral("sendMsgFromHtml"), calls);
}

void NotifyPopupsTest::windowAndWidgetTree()
{
    NotifyWindow *popup = add(0);
    QVERIFY(popup->isWindow());
    QCOMPARE(popup->size(), QSize(344, 174));
    const Qt::WindowFlags flags = popup->windowFlags();
    QVERIFY(flags.testFlag(Qt::Tool));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    // Translucent corners only where a compositing manager draws them.
    QCOMPARE(popup->testAttribute(Qt::WA_TranslucentBackground), QX11Info::isCompositingManagerRunning());

    auto *background = popup->findChild<QLabel *>(QStringLiteral("notifyBkground"));
    QVERIFY(background);
    QCOMPARE(background->geometry(), QRect(0, 0, 344, 174));
    QCOMPARE(background->layout()->objectName(), QStringLiteral("mainLayout"));
    for (const char *name : {"notifyType", "notifyTime", "notifyTitle", "notifyContent", "notifyBtnViewDetail",
                             "notifyBtnReject", "notifyBtnKnown"}) {
        QWidget *w = child(popup, name);
        // Each widget must be a direct child of the background label, not merely somewhere below
        // it. The name is the failure message, so the log says which one is wrong.
        QVERIFY2(w && w->parentWidget() == background, name);
    }
    QCOMPARE(child(popup, "notifyTitle")->width(), 308);
    QCOMPARE(child(popup, "notifyContent")->width(), 290);
    for (const char *name : {"notifyBtnViewDetail", "notifyBtnReject", "notifyBtnKnown"})
        QCOMPARE(child(popup, name)->size(), QSize(78, 28));
    // Buttons sit at the bottom right, in this order.
    QVERIFY(child(popup, "notifyBtnViewDetail")->x() < child(popup, "notifyBtnKnown")->x());
    // Button geometry is relative to the background, which fills the window, so 174 and 344 are
    // the window's own height and width here.
    QVERIFY(child(popup, "notifyBtnKnown")->geometry().bottom() < 174);
    QVERIFY(child(popup, "notifyBtnKnown")->x() > 344 / 2);
}

// Stops at three, the most that stay on screen together; what a fourth does is covered by
// fourInSuccession().
void NotifyPopupsTest::slotPositions_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
}

void NotifyPopupsTest::slotPositions()
{
    QFETCH(int, count);
    for (int i = 0; i < count; ++i) {
        NotifyWindow *popup = add(0, QString::number(i));
        // The position counts only once the window is really mapped, because the window manager
        // could still move it on the way.
        QVERIFY(QTest::qWaitForWindowExposed(popup));
    }
    // Checked in a second loop, after all are shown, so a later pop-up that wrongly shifted an
    // earlier one would be noticed. Both the computed slot and the real frame position must match.
    for (int i = 0; i < count; ++i) {
        QCOMPARE(m_manager->popupPosition(i), slot(i));
        QCOMPARE(m_manager->visiblePopups().at(i)->frameGeometry().topLeft(), slot(i));
    }
}

void NotifyPopupsTest::fourInSuccession()
{
    // The QPointer turns null when the window is destroyed. As no event loop runs between the
    // adds, finding it null afterwards proves that the first was deleted directly and not through
    // deleteLater().
    QPointer<NotifyWindow> first = add(0, QStringLiteral("1"));
    QSignalSpy firstGone(first.data(), &NotifyWindow::disappear);
    add(0, QStringLiteral("2"));
    add(0, QStringLiteral("3"));
    NotifyWindow *fourth = add(0, QStringLiteral("4"));

    // The first vanished at once, without fading and without disappear.
    QVERIFY(first.isNull());
    QCOMPARE(firstGone.count(), 0);
    QCOMPARE(m_manager->visiblePopups().size(), 3);
    QStringList titles;
    for (NotifyWindow *popup : m_manager->visiblePopups())
        titles << popup->title();
    QCOMPARE(titles, (QStringList {"2", "3", "4"}));

    // The new pop-up is in slot 2 from the start, so this is compared without waiting, while the
    // two that move up slide there and need time. It is compared again afterwards to show that the
    // slides left it where it was.
    QCOMPARE(fourth->pos(), slot(2));
    QTRY_COMPARE(m_manager->visiblePopups().at(0)->pos(), slot(0));
    QTRY_COMPARE(m_manager->visiblePopups().at(1)->pos(), slot(1));
    QTRY_COMPARE(fourth->pos(), slot(2));
    QVERIFY(QTest::qWaitForWindowExposed(fourth));
    QCOMPARE(fourth->frameGeometry().topLeft(), slot(2));

    // Slides clean up after themselves.
    QTRY_VERIFY(m_manager->findChildren<QPropertyAnimation *>().isEmpty());
}

void NotifyPopupsTest::burstLeavesNothingBehind()
{
    // Pop-ups pushed out while they still slide.
    QList<QPointer<NotifyWindow>> popups;
    for (int i = 0; i < 8; ++i)
        popups << add(0, QString::number(i));
    // Eight were added and three fit, so 8 - 3 = 5 are already gone, before the event loop has
    // run.
    QCOMPARE(popups.count(nullptr), 5);
    QTRY_VERIFY(m_manager->findChildren<QPropertyAnimation *>().isEmpty());
    // The last three leave by themselves after at most about 500 + 2000 + 500 = 3000 ms, so 6 s
    // leaves a wide margin.
    QTRY_COMPARE_WITH_TIMEOUT(popups.count(nullptr), 8, 6000);
    QVERIFY(m_manager->visiblePopups().isEmpty());
    QTRY_VERIFY(m_manager->findChildren<QPropertyAnimation *>().isEmpty());
}

void NotifyPopupsTest::postedBurstEndsAsOneByOne_data()
{
    QTest::addColumn<QStringList>("before"); // on screen, added one by one
    QTest::addColumn<QStringList>("burst"); // sent by the page in one go
    QTest::addColumn<QStringList>("after"); // on screen in slot order once the burst is shown

    // The expected result is in each row the last three of "before" followed by "burst". For "four
    // after three" that is a b c 1 2 3 4, leaving 2 3 4; for "two after two" it is a b 1 2,
    // leaving b 1 2.
    QTest::newRow("one, none before") << QStringList {} << QStringList {"1"} << QStringList {"1"};
    QTest::newRow("two, none before") << QStringList {} << QStringList {"1", "2"} << QStringList {"1", "2"};
    QTest::newRow("five, none before") << QStringList {} << QStringList {"1", "2", "3", "4", "5"}
                                       << QStringList {"3", "4", "5"};
    QTest::newRow("two after one") << QStringList {"a"} << QStringList {"1", "2"} << QStringList {"a", "1", "2"};
    QTest::newRow("two after two") << QStringList {"a", "b"} << QStringList {"1", "2"} << QStringList {"b", "1", "2"};
    QTest::newRow("two after three") << QStringList {"a", "b", "c"} << QStringList {"1", "2"}
                                     << QStringList {"c", "1", "2"};
    QTest::newRow("four after three") << QStringList {"a", "b", "c"} << QStringList {"1", "2", "3", "4"}
                                      << QStringList {"2", "3", "4"};
}

void NotifyPopupsTest::postedBurstEndsAsOneByOne()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, burst);
    // These are added directly before the page connects, so they are on screen when the burst
    // arrives and can't be gathered up with it.
    for (const QString &title : before)
        add(0, title);
    ChannelFixture page;
    ChannelClient client;
    QVERIFY(connectPage(page, client));
    sendBurst(client, burst);
    // Waits until the last title of the burst is the newest on screen. The list may still be empty
    // at first, and last() must not be called on an empty list.
    QTRY_COMPARE(m_manager->visiblePopups().isEmpty() ? QString() : m_manager->visiblePopups().last()->title(),
                 burst.last());
    // Compared at once, not retried: when the last of the burst is visible, the rest must already
    // be in their final order.
    QTEST(titles(), "after");
    for (int i = 0; i < m_manager->visiblePopups().size(); ++i)
        QTRY_COMPARE(m_manager->visiblePopups().at(i)->pos(), slot(i));
    QCOMPARE(m_manager->pendingCount(), 0);
}

void NotifyPopupsTest::loneNoticeFromThePagePopsUpAtOnce()
{
    add(0, QStringLiteral("a"));
    ChannelFixture page;
    ChannelClient client;
    QVERIFY(connectPage(page, client));
    // Handled once its call is answered, and on screen by then.
    QVERIFY(client.invoke(QStringLiteral("sendMsgFromHtml"), {QStringLiteral("1")}));
    // A plain comparison on purpose, since retrying would hide a delay before a single notice is
    // shown.
    QCOMPARE(titles(), (QStringList {"a", "1"}));
}

void NotifyPopupsTest::postedBurstBuildsOnlyWhatStays()
{
    // Declared before the filter that points to it, so it is still there for as long as the filter
    // can count.
    int built = 0;
    // Every pop-up that is ever built shows itself at once.
    struct ShowFilter : QObject
    {
        int *built;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Installed on the application, the filter sees events for all objects of the GUI
            // thread, so only Show events of notice windows are counted. Returning false lets each
            // event carry on to its receiver.
            if (event->type() == QEvent::Show && qobject_cast<NotifyWindow *>(watched))
                ++*built;
            return false;
        }
    } filter;
    filter.built = &built;
    ChannelFixture page;
    ChannelClient client;
    QVERIFY(connectPage(page, client));
    QStringList burst;
    for (int i = 0; i < 100; ++i)
        burst << QString::number(i);
    qApp->installEventFilter(&filter);
    sendBurst(client, burst);
    QTRY_COMPARE(m_manager->visiblePopups().size(), 3);
    QTRY_COMPARE(m_manager->visiblePopups().last()->title(), QStringLiteral("99"));
    qApp->removeEventFilter(&filter);
    // Of 100 notices only the last three were ever shown. Building all and throwing 97 away would
    // end with the same titles, so the count is what tells the two apart.
    QCOMPARE(built, 3);
    QCOMPARE(titles(), (QStringList {"97", "98", "99"}));
}

void NotifyPopupsTest::fadeOutDuringPostedBurst()
{
    // A pop-up that ends its fade-out before a burst is on screen: the burst counts as first,
    // so the pop-up is pushed out by it and nothing refills afterwards.
    add(0, QStringLiteral("a"));
    QPointer<NotifyWindow> b = add(0, QStringLiteral("b"));
    add(0, QStringLiteral("c"));
    ChannelFixture page;
    ChannelClient client;
    QVERIFY(connectPage(page, client));
    // Slots run in the order they were connected, so connectPage() has already posted "2" when
    // this one ends the fade-out of b. Both notices are therefore waiting when b disappears.
    connect(&page.js, &JsChannel::recvMsgFromHtml, this, [&](const QString &title) {
        if (title == QLatin1String("2"))
            emit b->disappear(); // as its fade-out ends
    });
    sendBurst(client, {QStringLiteral("1"), QStringLiteral("2")});
    QTRY_VERIFY(b.isNull());
    // With the burst counted first, a b c 1 2 is cut to c 1 2, so b goes as one of the pop-ups
    // pushed out.
    QCOMPARE(titles(), (QStringList {"c", "1", "2"}));
    // Longer than the pause of about 300 ms that refillFromFullListWaits() measures, so a refill
    // started by b's end would have shown up by now.
    QTest::qWait(400);
    QCOMPARE(titles(), (QStringList {"c", "1", "2"}));
}

void NotifyPopupsTest::refillFromFullListWaits()
{
    add(0, QStringLiteral("1"));
    NotifyWindow *second = add(0, QStringLiteral("2"));
    add(0, QStringLiteral("3"));
    // queueNotice() leaves the notice pending instead of showing it, so it is there to fill the
    // place that comes free.
    m_manager->queueNotice(popupNotice(0, QStringLiteral("next"), QStringLiteral("内容")));

    int pendingAtDisappear = -1;
    QElapsedTimer clock;
    // Records the pending count at the moment of the signal; a look after the wait below could
    // come too late to tell an immediate refill from a delayed one.
    connect(second, &NotifyWindow::disappear, this, [&] {
        pendingAtDisappear = m_manager->pendingCount();
        clock.start();
    });
    second->fadeOut();
    // The timer is invalid until start() is called, so this waits for the signal to arrive.
    QTRY_VERIFY(clock.isValid());
    QCOMPARE(pendingAtDisappear, 1);
    // The order goes from 1 2 3 to 1 3, and only after the pause to 1 3 next.
    QCOMPARE(m_manager->visiblePopups().size(), 2);
    QTRY_COMPARE(m_manager->visiblePopups().size(), 3);
    QVERIFY2(clock.elapsed() >= 280, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_manager->visiblePopups().last()->title(), QStringLiteral("next"));
    QTRY_COMPARE(m_manager->visiblePopups().last()->pos(), slot(2));
    // The one in slot 1 slid up from slot 2.
    QTRY_COMPARE(m_manager->visiblePopups().at(1)->pos(), slot(1));
}

void NotifyPopupsTest::refillFromPartialListAtOnce()
{
    add(0, QStringLiteral("1"));
    QPointer<NotifyWindow> second = add(0, QStringLiteral("2"));
    m_manager->queueNotice(popupNotice(0, QStringLiteral("next"), QStringLiteral("内容")));

    int visibleAtDisappear = -1;
    connect(second, &NotifyWindow::disappear, this, [&] { visibleAtDisappear = m_manager->visiblePopups().size(); });
    second->fadeOut();
    // The count was 2 before as well, so by itself it doesn't show the swap. That comes from the
    // empty queue and the new last title below, where 1 2 has become 1 next with no pause.
    QTRY_COMPARE(visibleAtDisappear, 2);
    QCOMPARE(m_manager->pendingCount(), 0);
    QCOMPARE(m_manager->visiblePopups().last()->title(), QStringLiteral("next"));
    QTRY_COMPARE(m_manager->visiblePopups().last()->pos(), slot(1));
    // Deleted once its own signal is over.
    QTRY_VERIFY(second.isNull());
}

void NotifyPopupsTest::negativeKindIsDropped()
{
    // Nothing else is on screen here, so a null result really means that no pop-up was made; the
    // pending count shows that it wasn't put off either.
    QVERIFY(!add(-1));
    QCOMPARE(m_manager->pendingCount(), 0);
}

void NotifyPopupsTest::buttons_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("closes");

    // The entries are in the order in which things must happen: the main window comes to the front
    // before the page is told which notice to show.
    const QStringList details {"front", "show:raw-T"};
    QTest::newRow("task details") << 0 << "notifyBtnViewDetail" << details << true;
    QTest::newRow("task acknowledge") << 0 << "notifyBtnKnown" << QStringList {"read:notify-T"} << true;
    QTest::newRow("reminder details") << 1 << "notifyBtnViewDetail" << details << true;
    QTest::newRow("reminder acknowledge") << 1 << "notifyBtnKnown" << QStringList {"read:notify-T"} << true;
    QTest::newRow("invitation details") << 2 << "notifyBtnViewDetail" << details << true;
    // The answer reaches the page first, and only then does the window come up with the details,
    // the same as for a rejection.
    QTest::newRow("invitation accept") << 2 << "notifyBtnKnown" << QStringList {"accept:busic-T", "front", "show:raw-T"}
                                       << true;
    QTest::newRow("invitation reject") << 2 << "notifyBtnReject"
                                       << QStringList {"reject:busic-T", "front", "show:raw-T"} << true;
    QTest::newRow("other kind details") << 5 << "notifyBtnViewDetail" << details << true;
    // For this kind the acknowledge button tells the page nothing and leaves the pop-up open.
    QTest::newRow("other kind acknowledge") << 5 << "notifyBtnKnown" << QStringList {} << false;
}

void NotifyPopupsTest::buttons()
{
    QFETCH(int, kind);
    QFETCH(QString, button);
    QFETCH(bool, closes);
    QPointer<NotifyWindow> popup = add(kind, QStringLiteral("T"));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // Only an invitation (kind 2) can be turned down, so the reject button is hidden for the rest,
    // and the other button changes its label from acknowledging to accepting.
    QCOMPARE(child(popup, "notifyBtnReject")->isVisible(), kind == 2);
    QCOMPARE(static_cast<QPushButton *>(child(popup, "notifyBtnKnown"))->text(),
             kind == 2 ? QStringLiteral("接受") : QStringLiteral("知道啦"));

    QSignalSpy gone(popup.data(), &NotifyWindow::disappear);
    QTest::mouseClick(popup->findChild<QPushButton *>(button), Qt::LeftButton);
    // QTest delivers the click directly to the button, so its handlers have run by the time the
    // call returns and the log can be compared without waiting.
    QTEST(m_log, "log");
    if (closes) {
        QTRY_COMPARE(gone.count(), 1);
        QVERIFY(m_manager->visiblePopups().isEmpty());
        QTRY_VERIFY(popup.isNull());
    } else {
        // Longer than a 500 ms fade-out, so one that had started would have ended, yet well inside
        // the 2 s stay time, so the pop-up can't have left by itself.
        QTest::qWait(700);
        QCOMPARE(gone.count(), 0);
        QCOMPARE(popup->windowOpacity(), 1.0);
    }
}

void NotifyPopupsTest::acceptAndRejectNeedTheBridge()
{
    // Without a bridge there is nowhere to send an answer, so accept and reject must keep the
    // invitation open instead of losing the reply.
    m_manager->setNoticePolicy(nullptr, policy(R"({"status":1})"));
    NotifyWindow *invitation = add(2, QStringLiteral("T"));
    QSignalSpy gone(invitation, &NotifyWindow::disappear);
    QTest::mouseClick(invitation->findChild<QPushButton *>(QStringLiteral("notifyBtnKnown")), Qt::LeftButton);
    QTest::mouseClick(invitation->findChild<QPushButton *>(QStringLiteral("notifyBtnReject")), Qt::LeftButton);
    QTest::qWait(700);
    QCOMPARE(gone.count(), 0);
    QVERIFY(m_log.isEmpty());

    // Details still brings the window up and closes, telling the page nothing.
    QTest::mouseClick(invitation->findChild<QPushButton *>(QStringLiteral("notifyBtnViewDetail")), Qt::LeftButton);
    QCOMPARE(m_log, QStringList {"front"});
    QTRY_COMPARE(gone.count(), 1);
}

void NotifyPopupsTest::leftClickFadesOutQuietly()
{
    QPointer<NotifyWindow> popup = add(0);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QSignalSpy gone(popup.data(), &NotifyWindow::disappear);
    // The click goes to a label, not a button, so it has to reach the pop-up from the child
    // widget. The empty log below shows that dismissing it this way doesn't mark the notice as
    // read.
    QTest::mouseClick(child(popup, "notifyContent"), Qt::LeftButton);
    QTRY_COMPARE(gone.count(), 1);
    QVERIFY(m_log.isEmpty());
    QTRY_VERIFY(popup.isNull());
}

void NotifyPopupsTest::rightClickDoesNothing()
{
    NotifyWindow *popup = add(0);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QSignalSpy gone(popup, &NotifyWindow::disappear);
    QTest::mouseClick(child(popup, "notifyTitle"), Qt::RightButton);
    // Waits for any fade-in to finish first, so that an opacity below 1.0 later on could only come
    // from a fade-out.
    QTRY_COMPARE(popup->windowOpacity(), 1.0);
    QTest::qWait(600);
    QCOMPARE(gone.count(), 0);
    QCOMPARE(popup->windowOpacity(), 1.0);
    QVERIFY(m_log.isEmpty());
}

void NotifyPopupsTest::texts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<QString>("shownDetail");
    QTest::addColumn<QString>("shownTime"); // empty and hidden unless kind 1
    QTest::addColumn<QString>("caption");

    QTest::newRow("task") << 0 << "写周报"
                          << "10分钟"
                          << "写周报"
                          << "周五前"
                          << ""
                          << "任务提醒";
    // For kind 1 the title is kept up to and including the first 」 and followed by "提醒你 " and the
    // content, so "「周会」三楼" with "周五前" gives "「周会」提醒你 周五前". The detail line then holds the end
    // time.
    QTest::newRow("reminder with mark") << 1 << "「周会」三楼"
                                        << "15分钟"
                                        << "「周会」提醒你 周五前"
                                        << "结束"
                                        << "15分钟后"
                                        << "日程提醒";
    // Only the first closing mark counts: "「a」b」c" is cut to "「a」".
    QTest::newRow("reminder, two marks") << 1 << "「a」b」c"
                                         << "1分钟"
                                         << "「a」提醒你 周五前"
                                         << "结束"
                                         << "1分钟后"
                                         << "日程提醒";
    // Without a mark nothing of the title is kept, and the line starts with 提醒你.
    QTest::newRow("reminder without mark") << 1 << "周会"
                                           << "15分钟"
                                           << "提醒你 周五前"
                                           << "结束"
                                           << "15分钟后"
                                           << "日程提醒";
    // An empty start time gives an empty label, not a lone "后".
    QTest::newRow("reminder, empty start") << 1 << "「周会」"
                                           << ""
                                           << "「周会」提醒你 周五前"
                                           << "结束"
                                           << ""
                                           << "日程提醒";
    // An invitation keeps its whole title, joined to the content by a space, and shows the end
    // time as the detail.
    QTest::newRow("invitation") << 2 << "评审"
                                << ""
                                << "评审 周五前"
                                << "结束"
                                << ""
                                << "日程邀请";
}

void NotifyPopupsTest::texts()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, startTime);
    m_manager->addNotice(popupNotice(kind, title, QStringLiteral("周五前"), startTime, QStringLiteral("结束")));
    NotifyWindow *popup = m_manager->visiblePopups().last();

    QTEST(text(popup, "notifyTitle"), "shownTitle");
    QTEST(text(popup, "notifyContent"), "shownDetail");
    QTEST(text(popup, "notifyType"), "caption");
    // The time label is shown only for kind 1. For the other kinds just its being hidden is
    // checked, not the text it may hold.
    QCOMPARE(child(popup, "notifyTime")->isVisible(), kind == 1);
    if (kind == 1)
        QTEST(text(popup, "notifyTime"), "shownTime");
}

void NotifyPopupsTest::pageTextsShowAsWritten_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<QString>("endTime");

    const QString bold = QStringLiteral("<b style='font-size:40px;color:red'>紧急</b>");
    // As rich text this would load a local picture instead of showing the characters, so it tests
    // more than styling.
    const QString image = QStringLiteral("<img src='/usr/share/pixmaps/debian-logo.png'>");
    QTest::newRow("task, markup title") << 0 << bold << "内容"
                                        << ""
                                        << "";
    QTest::newRow("task, markup detail") << 0 << "写周报"
                                         << "<i>周五前</i>"
                                         << ""
                                         << "";
    QTest::newRow("task, lines in detail") << 0 << "写周报"
                                           << "第一行\n第二行\n第三行"
                                           << ""
                                           << "";
    // For a reminder the start time goes to the time label and the end time to the detail, so this
    // row puts markup into both.
    QTest::newRow("reminder, markup end") << 1 << "「周会」"
                                          << "三楼"
                                          << "<u>10分钟</u>" << image;
    QTest::newRow("invitation, markup content") << 2 << "王芳邀请你参加" << image << ""
                                                << "结束";
}

void NotifyPopupsTest::pageTextsShowAsWritten()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QString, startTime);
    QFETCH(QString, endTime);

    m_manager->addNotice(popupNotice(kind, title, content, startTime, endTime));
    QCOMPARE(m_manager->visiblePopups().size(), 1);
    NotifyWindow *popup = m_manager->visiblePopups().constFirst();
    // All three labels are checked for each kind, hidden or not, as each can hold text from the
    // page.
    for (const char *name : {"notifyTitle", "notifyContent", "notifyTime"}) {
        auto *label = popup->findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(label && showsAsWritten(label), name);
    }
    // The detail has one line of the pop-up; more would push the title into the caption row.
    QVERIFY2(!text(popup, "notifyContent").contains(QLatin1Char('\n')), qPrintable(text(popup, "notifyContent")));
}

void NotifyPopupsTest::otherKindHasNoCaption()
{
    NotifyWindow *popup = add(5);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QCOMPARE(text(popup, "notifyType"), QString());
    QVERIFY(!child(popup, "notifyTime")->isVisible());

    // The schedule icon, as for kinds 1 and 2; kind 0 has the task icon.
    auto iconOf = [](NotifyWindow *w) {
        auto *label = w->findChild<QLabel *>(QStringLiteral("notifyIcon"));
        // Returns a null image if the label is missing or has the wrong size, so a wrong size
        // fails the comparison with the schedule icon.
        return label && label->size() == QSize(14, 14) ? label->pixmap(Qt::ReturnByValue).toImage() : QImage();
    };
    // Scaled with the same size and modes as the icon it is compared with, since images are
    // compared pixel by pixel.
    const QImage schedule = QPixmap(QStringLiteral(":schedule.png"))
                                    .scaled(14, 14, Qt::KeepAspectRatio, Qt::FastTransformation)
                                    .toImage();
    // Two null images compare equal, so without this check a missing resource could pass as a
    // match.
    QVERIFY(!schedule.isNull());
    QCOMPARE(iconOf(popup), schedule);
    QVERIFY(iconOf(add(0)) != schedule);
}

void NotifyPopupsTest::longTitleTakesTwoLines()
{
    // Seven characters repeated eight times make 56. At around 14 pixels each that is some 784
    // pixels, more than two lines of 308 can hold, so the text must both wrap and be cut.
    const QString title = QString(QStringLiteral("很长的任务标题")).repeated(8);
    NotifyWindow *popup = add(0, title);
    auto *label = popup->findChild<QLabel *>(QStringLiteral("notifyTitle"));
    QFont font = label->font();
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    QVERIFY(metrics.horizontalAdvance(title) > 308);

    const QStringList lines = label->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY(!lines[0].isEmpty() && title.startsWith(lines[0]));
    QVERIFY(metrics.horizontalAdvance(lines[0]) <= 308);
    // The second line ends in the ellipsis character and may be at most 308 - 14 = 294 pixels
    // wide, one character of 14 pixels less than the first.
    QVERIFY(lines[1].endsWith(QChar(0x2026)));
    QVERIFY(metrics.horizontalAdvance(lines[1]) <= 308 - 14);
    // The second line carries on where the first stopped.
    QVERIFY(title.startsWith(lines[0] + lines[1].chopped(1)));

    // A short one stays on one line.
    QCOMPARE(text(add(0, QStringLiteral("短标题")), "notifyTitle"), QStringLiteral("短标题"));
}

void NotifyPopupsTest::staysForStayTime()
{
    // Pop-ups fade only while a compositing manager runs, so it has to be started before the
    // pop-up is made. Being local, it lasts just for this test.
    CompositingManager compositor;
    QVERIFY2(compositor.start(), "no compositing manager: the fades cannot be seen");
    QCOMPARE(m_manager->stayMs(), 2000);
    QElapsedTimer clock;
    clock.start();
    NotifyWindow *popup = add(0);
    QCOMPARE(popup->stayMs(), 2000);
    // Read before the event loop runs, so the fade-in is still at its very beginning.
    QCOMPARE(popup->windowOpacity(), 0.0);
    QSignalSpy gone(popup, &NotifyWindow::disappear);
    QTRY_COMPARE(popup->windowOpacity(), 1.0);
    // Waits until 1500 ms after the start, however long the fade-in took to be noticed. Full
    // visibility should last from about 500 to 2500 ms, so this lands in the middle.
    QTest::qWait(1500 - int(clock.elapsed()));
    QCOMPARE(popup->windowOpacity(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 5000);
    // 500 ms in, 2000 ms fully visible, 500 ms out.
    QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!popup->isVisible());

    // A later policy changes new pop-ups only.
    m_manager->setNoticePolicy(m_js.get(), policy(R"({"status":1,"stayTime":5})"));
    // The pop-up takes its stay time from the policy in force when it is made: 5 becomes 5000 ms
    // here, while the earlier one had 2000.
    QCOMPARE(add(0)->stayMs(), 5000);
}

void NotifyPopupsTest::secondFadeOutDisappearsOnce()
{
    CompositingManager compositor;
    QVERIFY2(compositor.start(), "no compositing manager: the fades cannot be seen");
    NotifyWindow *popup = add(0);
    QTRY_COMPARE(popup->windowOpacity(), 1.0);
    QSignalSpy gone(popup, &NotifyWindow::disappear);
    popup->fadeOut();
    // Caught partway, so that a second call which restarted the fade from full opacity would show
    // as a jump above the value noted here.
    QTRY_VERIFY(popup->windowOpacity() < 0.8);
    const qreal midway = popup->windowOpacity();
    popup->fadeOut();
    QVERIFY(popup->windowOpacity() <= midway);
    QTRY_COMPARE(gone.count(), 1);
    // A second fade-out of 500 ms would have ended within this time and raised the count to 2.
    QTest::qWait(700);
    QCOMPARE(gone.count(), 1);
}

void NotifyPopupsTest::clickDuringFadeInSkipsStay()
{
    CompositingManager compositor;
    QVERIFY2(compositor.start(), "no compositing manager: the fades cannot be seen");
    NotifyWindow *popup = add(0);
    QSignalSpy gone(popup, &NotifyWindow::disappear);
    // The opacity is above 0.1 but below 1.0, so the fade-in is known to be running when fadeOut()
    // is called.
    QTRY_VERIFY(popup->windowOpacity() > 0.1);
    QVERIFY(popup->windowOpacity() < 1.0);
    popup->fadeOut();
    QTRY_COMPARE(gone.count(), 1);
    // Past the stay time: the fade-in never finished, so no second fade-out.
    QTest::qWait(2600);
    QCOMPARE(gone.count(), 1);
}

void NotifyPopupsTest::showsWithoutTakingTheFocus()
{
    QWidget typing;
    auto *edit = new QLineEdit(&typing);
    typing.resize(400, 100);
    typing.show();
    typing.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&typing));
    edit->setFocus();
    // Qt's own idea of the active window isn't enough: the keys go through the X server, so the
    // window manager must agree before anything is typed.
    QTRY_COMPARE(activeXWindow(), quint64(typing.winId()));
    QVERIFY(realTyping(QStringLiteral("abc")));
    // Shows that typed keys reach the field before the pop-up appears; otherwise the second half
    // of the test would prove nothing.
    QTRY_COMPARE(edit->text(), QStringLiteral("abc"));

    QPointer<NotifyWindow> popup = add(0);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // What tells the window manager so: a user time of 0 and no keyboard input.
    QCOMPARE(xProperty(popup, "_NET_WM_USER_TIME"), QByteArray("_NET_WM_USER_TIME(CARDINAL) = 0"));
    QVERIFY2(xProperty(popup, "WM_HINTS").contains("Client accepts input or input focus: False"),
             xProperty(popup, "WM_HINTS").constData());
    // The window manager would have activated it by now.
    QTest::qWait(1000);
    QCOMPARE(activeXWindow(), quint64(typing.winId()));
    QCOMPARE(QApplication::activeWindow(), &typing);
    QVERIFY(realTyping(QStringLiteral("def")));
    // The new letters follow the old ones, so the field kept both the keyboard and its cursor
    // position while the pop-up was on screen.
    QTRY_COMPARE(edit->text(), QStringLiteral("abcdef"));

    auto *known = popup->findChild<QPushButton *>(QStringLiteral("notifyBtnKnown"));
    QTRY_VERIFY(known->isVisible());
    QSignalSpy gone(popup.data(), &NotifyWindow::disappear);
    // Refusing the focus must not cost the pop-up its mouse input, so the button is pressed with
    // the real pointer. This has to happen within the stay time, of which the wait above has used
    // about 1 s.
    QVERIFY(realClick(known->mapToGlobal(known->rect().center())));
    QTRY_COMPARE(m_log, QStringList {"read:notify-标题"});
    QTRY_COMPARE(gone.count(), 1);
}

void NotifyPopupsTest::withoutCompositorShapedAndAtOnce()
{
    if (QX11Info::isCompositingManagerRunning())
        QSKIP("a compositing manager runs on this display");
    QPointer<NotifyWindow> popup = add(0);
    QVERIFY(!popup->fades());
    // With no fades it is opaque from the first moment, before any event loop has run.
    QCOMPARE(popup->windowOpacity(), 1.0);
    QVERIFY(QTest::qWaitForWindowExposed(popup));

    // Rounded corners of radius 16 on the 344 x 174 window, worked out by hand: the corner
    // pixels and (3, 3) lie outside the arc around (16, 16), (8, 8) and the edges' middles inside.
    const QRegion shape = boundingShape(popup);
    // An empty region contains no point, so all the "outside" checks below would pass on a failed
    // query.
    QVERIFY(!shape.isEmpty());
    // (3, 3) is 13 pixels from (16, 16) both ways, about 18.4 in a straight line and so beyond the
    // radius of 16. (8, 8) is only about 11.3 away. The far corners are at 343 and 173, one less
    // than the size.
    for (const QPoint &outside : {QPoint(0, 0), QPoint(343, 0), QPoint(0, 173), QPoint(343, 173), QPoint(3, 3)})
        QVERIFY2(!shape.contains(outside), qPrintable(QStringLiteral("(%1, %2)").arg(outside.x()).arg(outside.y())));
    for (const QPoint &inside : {QPoint(172, 0), QPoint(0, 87), QPoint(343, 87), QPoint(172, 173), QPoint(8, 8)})
        QVERIFY2(shape.contains(inside), qPrintable(QStringLiteral("(%1, %2)").arg(inside.x()).arg(inside.y())));

    // It goes at once, and only once.
    QSignalSpy gone(popup.data(), &NotifyWindow::disappear);
    popup->fadeOut();
    // No waiting: without fades, disappear is emitted inside fadeOut() itself.
    QCOMPARE(gone.count(), 1);
    QVERIFY(!popup->isVisible());
    // Called again before the event loop runs, so the window still exists although it is already
    // hidden, and the second call must be ignored.
    popup->fadeOut();
    QCOMPARE(gone.count(), 1);
}

void NotifyPopupsTest::keyboardOnRequest_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("log");

    const QStringList invitation {"accept:busic-标题", "front", "show:raw-标题"};
    // Return in the rows below acts on the acknowledge or accept button without a Tab first, so
    // that button has the focus when the keyboard arrives. Shift+Tab goes to the visible button
    // before it: details for a reminder, reject for an invitation.
    QTest::newRow("reminder, Escape is 知道啦") << 0 << QStringList {"Escape"} << QStringList {"read:notify-标题"};
    QTest::newRow("reminder, Enter on 知道啦") << 1 << QStringList {"Return"} << QStringList {"read:notify-标题"};
    QTest::newRow("reminder, Shift+Tab to 查看详情, Enter")
            << 0 << QStringList {"shift+Tab", "Return"} << QStringList {"front", "show:raw-标题"};
    QTest::newRow("invitation, Enter on 接受") << 2 << QStringList {"Return"} << invitation;
    QTest::newRow("invitation, Shift+Tab to 拒绝, Enter")
            << 2 << QStringList {"shift+Tab", "Return"} << QStringList {"reject:busic-标题", "front", "show:raw-标题"};
    // Not answered: it stays answerable from the recent notices.
    QTest::newRow("invitation, Escape answers nothing") << 2 << QStringList {"Escape"} << QStringList();
}

void NotifyPopupsTest::keyboardOnRequest()
{
    QFETCH(int, kind);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, log);

    QWidget typing;
    typing.resize(400, 100);
    typing.show();
    typing.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&typing));

    // A second, older pop-up, so that focusNewest() has a choice to make. If it picked this one,
    // the log would carry the wrong title.
    add(0, QStringLiteral("更早的"));
    QPointer<NotifyWindow> popup = add(kind);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QCOMPARE(QApplication::activeWindow(), &typing);

    // The newest takes it, and gives it back to where it was once answered.
    QVERIFY(m_manager->focusNewest());
    // Both the X server and the pop-up must agree that it has the keyboard before keys are sent;
    // any sent too early would go to the typing window.
    QTRY_COMPARE(activeXWindow(), quint64(popup->winId()));
    QTRY_VERIFY(popup->hasKeyboard());
    QSignalSpy gone(popup.data(), &NotifyWindow::disappear);
    QVERIFY(realKeys(keys));
    QTRY_COMPARE(gone.count(), 1);
    // No retry is needed, as the page must have its answer by the time the pop-up disappears.
    QCOMPARE(m_log, log);
    QTRY_COMPARE(activeXWindow(), quint64(typing.winId()));
}

void NotifyPopupsTest::keyboardHoldsTheStayTime()
{
    QPointer<NotifyWindow> popup = add(0);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QVERIFY(m_manager->focusNewest());
    QTRY_VERIFY(popup->hasKeyboard());
    // The stay time is 2 s; with the keyboard on it, it stays.
    QSignalSpy gone(popup.data(), &NotifyWindow::disappear);
    // wait() returns false when the time runs out without a signal, which is what is wanted here.
    // Left alone, the pop-up would be gone after about 3 s at the latest.
    QVERIFY(!gone.wait(4000));
    QVERIFY(popup->isVisible());

    // Focus elsewhere: the stay time runs again, and the pop-up no longer takes input.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!popup->hasKeyboard());
    // The expression is evaluated again at each try, so xprop runs afresh until the window manager
    // hint has changed back.
    QTRY_VERIFY(xProperty(popup, "WM_HINTS").contains("Client accepts input or input focus: False"));
    // wait() looks only for a signal sent after it is called. The stay time that starts again when
    // the focus leaves gives the two checks above room to finish first.
    QVERIFY(gone.wait(6000));
}

void NotifyPopupsTest::hoveredPopupOutlivesStayTime_data()
{
    // Hovering has to hold the pop-up in both modes: with fades, and with a shaped window that
    // would otherwise vanish in one step.
    QTest::addColumn<bool>("compositing");
    QTest::newRow("fading") << true;
    QTest::newRow("shaped, no fades") << false;
}

void NotifyPopupsTest::hoveredPopupOutlivesStayTime()
{
    QFETCH(bool, compositing);
    CompositingManager compositor;
    if (compositing)
        QVERIFY2(compositor.start(), "no compositing manager: the fades cannot be seen");
    else if (QX11Info::isCompositingManagerRunning())
        QSKIP("a compositing manager runs on this display");

    QPointer<NotifyWindow> popup = add(0);
    // Makes sure the row really tests the mode it names before anything is concluded from the
    // timing.
    QCOMPARE(popup->fades(), compositing);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QSignalSpy gone(popup.data(), &NotifyWindow::disappear);
    QVERIFY(realPointerTo(popup->geometry().center()));
    // The pointer moves in the X server, so the pop-up learns of it only when the event arrives.
    // Waiting for that keeps the long wait below from starting too early.
    QTRY_VERIFY(popup->isHovered());

    // Twice its stay time of 2 s, and more.
    QTest::qWait(4500);
    QCOMPARE(gone.count(), 0);
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->windowOpacity(), 1.0);

    // Off it, a fresh stay time: still there a second later, gone after the rest.
    QVERIFY(realPointerTo(QPoint(0, QGuiApplication::primaryScreen()->geometry().bottom())));
    QTRY_VERIFY(!popup->isHovered());
    // Half of the 2 s stay time. Had the time spent under the pointer been counted, the pop-up
    // would have gone as soon as the pointer left.
    QTest::qWait(1000);
    QCOMPARE(gone.count(), 0);
    QVERIFY(popup->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 5000);
    QVERIFY(m_manager->visiblePopups().isEmpty());
}

void NotifyPopupsTest::hoverTurnsFadeOutBack()
{
    CompositingManager compositor;
    QVERIFY2(compositor.start(), "no compositing manager: the fades cannot be seen");
    QPointer<NotifyWindow> popup = add(0);
    QSignalSpy gone(popup.data(), &NotifyWindow::disappear);
    QTRY_COMPARE(popup->windowOpacity(), 1.0);
    // The stay time is over and the fade-out runs.
    QTRY_VERIFY_WITH_TIMEOUT(popup->windowOpacity() < 0.7, 5000);
    QVERIFY(realPointerTo(popup->geometry().center()));
    // The fade-out has to turn round and reach full opacity again, not just stop where the pointer
    // caught it.
    QTRY_COMPARE(popup->windowOpacity(), 1.0);
    // Longer than the stay time and a fade-out together, 2000 + 500 ms, so the hover is shown to
    // hold the pop-up and not merely to delay it.
    QTest::qWait(3000);
    QCOMPARE(gone.count(), 0);
    QCOMPARE(popup->windowOpacity(), 1.0);

    // A click still dismisses it at once, and the pointer on it does not bring that back.
    QVERIFY(realClick(popup->geometry().center() - QPoint(100, 40)));
    // The click fell at about (71, 46) in the 344 x 174 window, well above the buttons at the
    // bottom, so it was a plain dismissal and not an answer.
    QTRY_COMPARE(gone.count(), 1);
}

// Provides a main() that creates the QApplication and runs the private slots in the order of their
// declaration. The moc output is included because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(NotifyPopupsTest)
#include "tst_notify_popups.moc"
