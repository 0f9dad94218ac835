/*
 * Finds a client's tray balloon by intersecting the root window's direct children with the windows
 * of one pid, then taking the first that is override-redirect and viewable. Waiting polls this
 * lookup, and clicking relies on hovering to place the pointer first. No window id is kept between
 * calls.
 */
#include "TrayBalloons.h"

#include "Tools.h"

#include <QRegularExpression>

namespace {

QList<xwin::Window> topLevelWindows()
{
    QList<xwin::Window> windows;
    const QByteArray tree
            = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}).output;
    // Child lines begin with blanks and a hex id; the header lines put words before their ids and
    // so do not match.
    static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "));
    for (const QByteArray &line : tree.split('\n')) {
        const auto match = child.match(QString::fromUtf8(line));
        if (match.hasMatch())
            windows.append(match.captured(1).toULongLong(nullptr, 16));
    }
    return windows;
}

} // namespace

namespace balloons {

xwin::Window shownBy(qint64 pid)
{
    const QList<xwin::Window> own = xwin::windowsOf(pid);
    for (xwin::Window window : topLevelWindows()) {
        if (!own.contains(window))
            continue;
        const QByteArray info
                = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}).output;
        if (info.contains("Override Redirect State: yes") && info.contains("Map State: IsViewable"))
            return window;
    }
    return 0;
}

xwin::Window waitFor(qint64 pid, int timeoutMs)
{
    xwin::Window balloon = 0;
    // The assignment inside the condition keeps the id of the successful poll; after a timeout it
    // is still 0.
    waitUntil([&] { return (balloon = shownBy(pid)) != 0; }, timeoutMs, 20);
    return balloon;
}

bool hover(xwin::Window balloon)
{
    // Its close button is at the top right.
    const QSize size = xwin::size(balloon);
    // On a 200x80 balloon this points at 50,60, in the lower left part.
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(balloon),
                    QString::number(size.width() / 4), QString::number(size.height() * 3 / 4)})
            .ok();
}

bool click(xwin::Window balloon)
{
    return hover(balloon) && runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}).ok()
           && waitUntil([&] { return !xwin::isViewable(balloon); }, 10000);
}

} // namespace balloons
