/*
 * Drives a client process against the demo service and reads back what its pages report. A page's
 * "bridge:connected" event supplies the clientId that later commands are addressed to, and answers
 * return through the same event list as "command:done". The steps build on each other: the service
 * must be up first, since the client is started with its base URL, then the window is found, and
 * mainPage is filled last. Positions that a page reports are shifted into window coordinates
 * before a click is sent to the window.
 */
#include "ClientUnderTest.h"

#include "Tools.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
const int kStartMs = 60000;
const QString kMainPage = QStringLiteral("/");
const QString kShowMsg = QStringLiteral("showMsgNotificationInHtml");
} // namespace

bool ClientUnderTest::startService() { return home.isValid() && service.start(); }

bool ClientUnderTest::startClientWindow()
{
    if (!tarvik.start(service.baseUrl()))
        return false;
    window = tarvik.waitForWindow(QStringLiteral("塔维克"), kStartMs);
    if (window == 0)
        qWarning("no Tarvik window appeared");
    return window != 0;
}

bool ClientUnderTest::startClient() { return startClientWindow() && waitForMainPage(); }

bool ClientUnderTest::waitForMainPage()
{
    const auto connected = service.waitForEvent(QStringLiteral("bridge:connected"), kStartMs, onPage(kMainPage));
    if (!connected) {
        qWarning("the main page did not connect to the client");
        return false;
    }
    // bridgePort() reads the first argument of this event, so it gives 0 until the assignment has
    // run.
    mainPage = *connected;
    return true;
}

std::optional<PageEvent> ClientUnderTest::openPage(const PageEvent &from, const QString &path)
{
    // An id of 0 means the service did not take the command, and waiting up to a minute for the
    // page would be pointless.
    if (service.postCommand({{QStringLiteral("clientId"), from.clientId},
                             {QStringLiteral("action"), QStringLiteral("navigate")},
                             {QStringLiteral("url"), service.url(path).toString()}})
        == 0)
        return {};
    // waitForEvent() starts with the oldest event, so an earlier visit to the same path would
    // match at once. The id bound admits only a connection reported after from.
    return service.waitForEvent(QStringLiteral("bridge:connected"), kStartMs,
                                [&](const PageEvent &event) { return event.page == path && event.id > from.id; });
}

namespace {

// The "rect" of the page's first element that matches selector, with the page's inner size.
std::optional<QJsonObject> elementRect(DemoService &service, const PageEvent &page, const QString &selector)
{
    const auto box = service.commandResult({{QStringLiteral("clientId"), page.clientId},
                                            {QStringLiteral("action"), QStringLiteral("rect")},
                                            {QStringLiteral("selector"), selector}});
    // An answer that is not an object counts as no element, just like no answer.
    if (!box || !box->isObject())
        return {};
    return box->toObject();
}

QRect viewIn(const QSize &window, const QJsonObject &rect)
{
    const QSize inner(rect.value(QStringLiteral("innerWidth")).toInt(),
                      rect.value(QStringLiteral("innerHeight")).toInt());
    // The view is taken to touch the window's right and bottom edges, so the surplus lies to the
    // left and above. A 1000x700 window with an inner size of 1000x620 gives a view at (0, 80).
    return QRect(QPoint(window.width() - inner.width(), window.height() - inner.height()), inner);
}

} // namespace

std::optional<QRect> ClientUnderTest::viewArea(const PageEvent &page)
{
    // Only the inner size in the answer is used, so body merely serves as an element to ask about.
    const auto rect = elementRect(service, page, QStringLiteral("body"));
    if (!rect)
        return {};
    return viewIn(xwin::size(window), *rect);
}

int ClientUnderTest::mainPageHeight()
{
    const auto result = service.commandResult(
            {{QStringLiteral("clientId"), mainPage.clientId}, {QStringLiteral("action"), QStringLiteral("state")}});
    // An answer without a numeric innerHeight gives 0, while -1 stands for no result at all.
    return result ? result->toObject().value(QLatin1String("innerHeight")).toInt() : -1;
}

std::optional<QPoint> ClientUnderTest::elementCentre(const PageEvent &page, const QString &selector)
{
    const auto rect = elementRect(service, page, selector);
    if (!rect)
        return {};
    const QRect view = viewIn(xwin::size(window), *rect);
    // The element's position counts from the view's corner. With the view at (0, 80), an element
    // at x 10, y 20 that is 100 wide and 30 high has its centre at (60, 115). Fractions are cut
    // off.
    return view.topLeft()
           + QPoint(int(rect->value(QStringLiteral("x")).toDouble()
                        + rect->value(QStringLiteral("width")).toDouble() / 2),
                    int(rect->value(QStringLiteral("y")).toDouble()
                        + rect->value(QStringLiteral("height")).toDouble() / 2));
}

bool ClientUnderTest::clickElement(const PageEvent &page, const QString &selector, int button)
{
    const auto centre = elementCentre(page, selector);
    return centre && xwin::click(window, *centre, button);
}

QStringList ClientUnderTest::signalsUntilRoundTrip(const PageEvent &page)
{
    // The call serves as a marker in the event stream, but it is a real one: it also sets the
    // unread count to 0.
    const int id = service.postCommand({{QStringLiteral("clientId"), page.clientId},
                                        {QStringLiteral("method"), QStringLiteral("setNoReadMsgCount")},
                                        {QStringLiteral("args"), QJsonArray {0}}});
    const auto done = service.waitForEvent(QStringLiteral("command:done"), kStartMs, [&](const PageEvent &event) {
        return event.clientId == page.clientId && event.args.at(0).toInt() == id;
    });
    QStringList received;
    if (!done) {
        // A placeholder instead of an empty list, so that silence is not mistaken for a client
        // that sent no signals.
        received << QStringLiteral("(no answer from the client)");
        return received;
    }
    // This asks for the events from the beginning, so signals that arrived before the marker was
    // posted are included too.
    for (const PageEvent &event : service.events()) {
        if (event.clientId == page.clientId && event.seq < done->seq && isClientSignal(event))
            received << describe(event);
    }
    return received;
}

QString describe(const PageEvent &event)
{
    const QByteArray args = QJsonDocument(event.args).toJson(QJsonDocument::Compact);
    // Cuts the brackets off the JSON array: ["1.9.4"] has 9 characters, and mid(1, 7) leaves
    // "1.9.4" with its quotes. No arguments give "[]" and thus name().
    return event.name + QLatin1Char('(') + QString::fromUtf8(args.mid(1, args.size() - 2)) + QLatin1Char(')');
}

// Events such as "bridge:connected" and "command:done" carry a colon; a name without one is taken
// for a signal.
bool isClientSignal(const PageEvent &event) { return !event.name.contains(QLatin1Char(':')); }

QStringList shownNotices(ClientUnderTest &client)
{
    QStringList shown;
    for (const QString &signal : client.signalsUntilRoundTrip(client.mainPage)) {
        // The bracket keeps out signals whose longer names merely begin the same way.
        if (signal.startsWith(kShowMsg + QLatin1Char('(')))
            shown << signal;
    }
    return shown;
}

QString showMsgSignal(const QString &raw)
{
    PageEvent event;
    event.name = kShowMsg;
    event.args = QJsonArray {raw};
    // Going through describe() escapes quotes and backslashes in raw exactly as in the strings
    // shownNotices() returns, so the two can be compared.
    return describe(event);
}

xwin::Window ClientUnderTest::waitForQuestion(const QList<xwin::Window> &before, int timeoutMs)
{
    xwin::Window found = 0;
    waitUntil(
            [&] {
                // The main window is awaited under the same title, so only before tells the two
                // apart: it has to be collected while the main window is up and before the
                // question is provoked. If several new windows match, the last one listed wins.
                for (xwin::Window shown : xwin::viewableWindowsOf(tarvik.pid()))
                    if (!before.contains(shown) && xwin::title(shown) == QStringLiteral("塔维克"))
                        found = shown;
                return found != 0;
            },
            timeoutMs, 100);
    return found;
}
