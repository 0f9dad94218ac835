#pragma once

#include "DemoService.h"
#include "TarvikProcess.h"

#include <QPoint>
#include <QRect>
#include <QStringList>

// The demo service with Tarvik on it. Settings go into home before startClient().
struct ClientUnderTest
{
    DemoService service;
    TarvikHome home;
    TarvikProcess tarvik {home};
    xwin::Window window = 0;
    // The "bridge:connected" event of the main page.
    PageEvent mainPage;

    bool startService();
    // Starts Tarvik and waits for its window and the main page's bridge connection.
    bool startClient();
    // Starts Tarvik and waits for its window only.
    bool startClientWindow();
    // Waits for the main page's bridge connection (after tarvik.start() on another desktop).
    bool waitForMainPage();
    quint16 bridgePort() const { return quint16(mainPage.args.at(0).toInt()); }

    // Makes the page (its "bridge:connected" event) navigate to path and returns the new
    // page's "bridge:connected" event.
    std::optional<PageEvent> openPage(const PageEvent &from, const QString &path);
    // The page's view in the window's coordinates: it fills the window below the menu bar and
    // the tab bar.
    std::optional<QRect> viewArea(const PageEvent &page);
    // The main page's inner height, -1 when it does not answer: the find bar below the view
    // takes some of it.
    int mainPageHeight();
    // The centre of the page's first element that matches selector, in the window's coordinates.
    std::optional<QPoint> elementCentre(const PageEvent &page, const QString &selector);
    // Clicks that element as the mouse would: a click the user made, as far as the page knows.
    bool clickElement(const PageEvent &page, const QString &selector, int button = 1);
    // Makes the page call a slot (a round trip through the client) and returns the page's
    // signals that arrived before the answer, as "name(args)".
    QStringList signalsUntilRoundTrip(const PageEvent &page);
    // A window of the client's titled "塔维克" (a question box) that was not viewable before;
    // 0 when none comes.
    xwin::Window waitForQuestion(const QList<xwin::Window> &before, int timeoutMs = 15000);
};

// "name(args)" with the arguments as compact JSON, e.g. setClientVersionInHtml("1.9.4").
QString describe(const PageEvent &event);
bool isClientSignal(const PageEvent &event);
// The showMsgNotificationInHtml signals (as describe() gives them) that the main page got
// before a round trip: the notices the client told the page to show.
QStringList shownNotices(ClientUnderTest &client);
// describe() of the showMsgNotificationInHtml signal that carries raw.
QString showMsgSignal(const QString &raw);
