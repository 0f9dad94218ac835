/*
 * Wraps the command-line X tools: each query or input action runs a tool and turns its text output
 * or exit code into a Qt value. Searches and input go through xdotool, window attributes through
 * xwininfo, and the window state through xprop. No state is kept, so two calls in a row may see
 * different windows. A failed tool mostly shows up as 0, an empty list or false instead of an
 * error.
 */
#include "XWindows.h"

#include "Tools.h"

#include <QRegularExpression>

namespace xwin {

namespace {

const QString xdotool = QStringLiteral("xdotool");

// xdotool matches titles with POSIX extended expressions.
QString posixEscaped(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        // A title part such as "a.b (1)" becomes "a\.b \(1\)", so it matches literally.
        if (QStringLiteral(".[]{}()\\*+?|^$").contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QString windowArg(Window window) { return QString::number(window); }

QByteArray windowInfo(Window window)
{
    return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowArg(window)}).output;
}

// A missing field gives 0, because the empty capture does not convert. The optional minus sign
// matters for windows that reach past the left or top edge of the screen.
int infoNumber(const QByteArray &info, const char *field)
{
    const QRegularExpression pattern(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(field)));
    return pattern.match(QString::fromUtf8(info)).captured(1).toInt();
}

} // namespace

QList<Window> windowsOf(qint64 pid, const QString &titlePart)
{
    // With --all a window must match both the pid and the name; xdotool's default would accept
    // either one.
    QStringList args {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"), QString::number(pid)};
    args << QStringLiteral("--name") << (titlePart.isEmpty() ? QStringLiteral(".*") : posixEscaped(titlePart));
    QList<Window> windows;
    for (const QByteArray &line : runTool(xdotool, args).output.split('\n')) {
        // Skips the empty piece after the last newline and ids that were listed already.
        if (!line.trimmed().isEmpty() && !windows.contains(line.trimmed().toULongLong()))
            windows.append(line.trimmed().toULongLong());
    }
    return windows;
}

QString title(Window window)
{
    return QString::fromUtf8(runTool(xdotool, {QStringLiteral("getwindowname"), windowArg(window)}).output).trimmed();
}

QStringList netWmState(Window window)
{
    const QByteArray out = runTool(QStringLiteral("xprop"),
                                   {QStringLiteral("-id"), windowArg(window), QStringLiteral("_NET_WM_STATE")})
                                   .output;
    QStringList states;
    // For "_NET_WM_STATE(ATOM) = _NET_WM_STATE_HIDDEN, _NET_WM_STATE_FULLSCREEN" this yields
    // HIDDEN and FULLSCREEN; the property name itself has no underscore after STATE and does not
    // match.
    const QRegularExpression atom(QStringLiteral("_NET_WM_STATE_(\\w+)"));
    for (auto it = atom.globalMatch(QString::fromUtf8(out)); it.hasNext();)
        states.append(it.next().captured(1));
    return states;
}

bool isViewable(Window window) { return windowInfo(window).contains("Map State: IsViewable"); }

QSize size(Window window)
{
    const QByteArray info = windowInfo(window);
    return {infoNumber(info, "Width"), infoNumber(info, "Height")};
}

// Empty output, as when no window is active, converts to 0.
Window activeWindow() { return runTool(xdotool, {QStringLiteral("getactivewindow")}).output.trimmed().toULongLong(); }

bool pressKeys(Window window, const QString &keys)
{
    // --sync waits for the activation, since keys sent earlier would go to the window that had the
    // focus before. --clearmodifiers keeps modifiers that are already held down from mixing into
    // the keys.
    return runTool(xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowArg(window)}).ok()
           && runTool(xdotool, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}).ok();
}

bool rightClick(Window window)
{
    const QSize s = size(window);
    // Moving and clicking are chained in one xdotool run, so the button is pressed right after the
    // move. A 24x24 icon is clicked at 12,12.
    return runTool(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--window"), windowArg(window),
                             QString::number(s.width() / 2), QString::number(s.height() / 2), QStringLiteral("click"),
                             QStringLiteral("3")})
            .ok();
}

bool click(Window window, const QPoint &point, int button, int clicks)
{
    return runTool(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--window"), windowArg(window),
                             QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                             QStringLiteral("--repeat"), QString::number(clicks), QString::number(button)})
            .ok();
}

QList<Window> viewableWindowsOf(qint64 pid)
{
    QList<Window> windows;
    const QStringList args {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                            QStringLiteral("--pid"),  QString::number(pid),    QStringLiteral("--name"),
                            QStringLiteral(".*")};
    for (const QByteArray &line : runTool(xdotool, args).output.split('\n')) {
        const Window window = line.trimmed().toULongLong();
        // A line that is empty or not a number converts to 0, which is never a window id.
        if (window != 0 && !windows.contains(window))
            windows.append(window);
    }
    return windows;
}

QRect geometry(Window window)
{
    const QByteArray info = windowInfo(window);
    // Checked first, because infoNumber would turn absent fields into 0 and a vanished window
    // would look like one at the origin.
    if (!info.contains("Absolute upper-left X"))
        return {};
    return {infoNumber(info, "Absolute upper-left X"), infoNumber(info, "Absolute upper-left Y"),
            infoNumber(info, "Width"), infoNumber(info, "Height")};
}

bool isOverrideRedirect(Window window) { return windowInfo(window).contains("Override Redirect State: yes"); }

QSize screenSize()
{
    const QByteArray info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root")}).output;
    return {infoNumber(info, "Width"), infoNumber(info, "Height")};
}

bool typeText(const QString &text)
{
    // At 20 ms a character, 500 characters already take about 10 seconds, the default limit of
    // runTool, hence the longer one here.
    return runTool(xdotool, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}, 30000)
            .ok();
}

} // namespace xwin
