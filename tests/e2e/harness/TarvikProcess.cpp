/*
 * Gives the program a throwaway home, runs it there and finds its X windows by process ID.
 * TarvikHome creates the folders and builds the environment that TarvikProcess::start() launches
 * with. The pid saved by start() also names the process group, so both the window searches and
 * stop() depend on it. Output is collected by signal handlers while the event loop runs, which the
 * polling waits allow. The home is held by reference and must outlive the process.
 */
#include "TarvikProcess.h"

#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

const int kGraceMs = 5000;

// Variable and folder relative to the home. The constructor creates the folders and environment()
// exports the same entries, so a row added here takes effect in both.
const char *const kFolders[][2] = {
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_RUNTIME_DIR", "run"},
};

} // namespace

TarvikHome::TarvikHome()
{
    if (!m_dir.isValid())
        return;
    for (const auto &folder : kFolders)
        QDir(m_dir.path()).mkpath(QLatin1String(folder[1]));
    QFile::setPermissions(path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString TarvikHome::settingsFile() const { return path(QStringLiteral(".config/BREVANTA/Tarvik.conf")); }

void TarvikHome::writeSettings(const QString &group, const QString &key, const QVariant &value)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
    // Writes the file out before returning, so a Tarvik started next reads the new value.
    settings.sync();
}

void TarvikHome::writeWindowMode(bool isMultiTab, bool isBowserMultiTab)
{
    writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isMultiTab"), isMultiTab);
    writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isBowserMultiTab"), isBowserMultiTab);
}

QProcessEnvironment TarvikHome::environment(const QUrl &serviceUrl) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path());
    for (const auto &folder : kFolders)
        env.insert(QLatin1String(folder[0]), path(QLatin1String(folder[1])));
    env.insert(QStringLiteral("TARVIK_SERVICE_URL"), serviceUrl.toString());
    env.insert(QStringLiteral("TARVIK_KEYRING"), QStringLiteral("off"));
    // Keeps a value from the test run's own environment out of Tarvik; a test that wants one can
    // use setEnv(), which start() applies later.
    env.remove(QStringLiteral("TARVIK_REMOTE_DEBUGGING"));
    // Chromium, and so Qt WebEngine, refuses to run as root with its sandbox enabled.
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return env;
}

TarvikProcess::TarvikProcess(const TarvikHome &home) : m_home(home), m_executable(QStringLiteral(TARVIK_EXECUTABLE))
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_output += m_process.readAllStandardOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
        const QByteArray text = m_process.readAllStandardError();
        m_output += text;
        m_errorOutput += text;
    });
}

TarvikProcess::~TarvikProcess()
{
    // Stopping first drains the pipes, so the text printed below includes the last output.
    stop();
    if (QTest::currentTestFailed() && !m_output.isEmpty())
        qInfo("Tarvik (pid %lld) wrote:\n%s", m_pid, m_output.constData());
}

bool TarvikProcess::start(const QUrl &serviceUrl)
{
    QProcessEnvironment env = m_home.environment(serviceUrl);
    // Inserted last, so these override the home's values. They are kept for later starts too.
    for (const QString &name : m_extraEnv.keys())
        env.insert(name, m_extraEnv.value(name));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_home.path());
    // setsid execs Tarvik in place (same pid) as the leader of a new session and group.
    m_process.start(QStringLiteral("setsid"), QStringList {m_executable} + m_arguments);
    // This reports on setsid: a missing Tarvik executable still counts as started here and shows
    // as an early exit instead.
    if (!m_process.waitForStarted(10000)) {
        qWarning("Tarvik did not start: %s", qPrintable(m_process.errorString()));
        return false;
    }
    m_pid = m_process.processId();
    return true;
}

void TarvikProcess::stop()
{
    // The pid is 0 until a start has succeeded, and kill() with 0 would signal the test's own
    // process group.
    if (m_pid <= 0)
        return;
    if (isRunning()) {
        // A negative pid addresses the whole group. That fails if setsid has not created the group
        // yet, and then the single process gets the signal.
        if (::kill(pid_t(-m_pid), SIGTERM) != 0)
            ::kill(pid_t(m_pid), SIGTERM);
        if (!m_process.waitForFinished(kGraceMs)) {
            ::kill(pid_t(m_pid), SIGKILL);
            m_process.waitForFinished(kGraceMs);
        }
    }
    // The engine's helper processes stay in the group when Tarvik is gone.
    ::kill(pid_t(-m_pid), SIGKILL);
    m_output += m_process.readAllStandardOutput();
    const QByteArray error = m_process.readAllStandardError();
    m_output += error;
    m_errorOutput += error;
}

bool TarvikProcess::waitForExit(int timeoutMs)
{
    // Polls instead of blocking in QProcess, so the event loop keeps running and output keeps
    // being collected.
    return waitUntil([this] { return !isRunning(); }, timeoutMs);
}

int TarvikProcess::exitCode() const
{
    // Death by a signal, such as the SIGKILL in stop(), is not a normal exit and gives -1.
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
                   ? m_process.exitCode()
                   : -1;
}

xwin::Window TarvikProcess::waitForWindow(const QString &titlePart, int timeoutMs)
{
    xwin::Window found = 0;
    waitUntil(
            [&] {
                const QList<xwin::Window> windows = xwin::windowsOf(m_pid, titlePart);
                found = windows.isEmpty() ? 0 : windows.first();
                // An exited process ends the wait at once, with 0 as the result, rather than using
                // up the timeout.
                return found != 0 || !isRunning();
            },
            timeoutMs, 200);
    return found;
}

xwin::Window TarvikProcess::waitForTrayIcon(int timeoutMs)
{
    xwin::Window found = 0;
    waitUntil(
            [&] {
                for (xwin::Window window : xwin::windowsOf(m_pid)) {
                    const QSize size = xwin::size(window);
                    // Size tells the icon from the other windows: a visible 24x24 window matches,
                    // an 800x600 one does not.
                    if (xwin::isViewable(window) && size.width() > 0 && size.width() <= 64 && size.height() <= 64) {
                        found = window;
                        return true;
                    }
                }
                return !isRunning();
            },
            timeoutMs, 200);
    return found;
}

QList<xwin::Window> TarvikProcess::viewableWindows()
{
    QList<xwin::Window> viewable;
    for (xwin::Window window : xwin::windowsOf(m_pid)) {
        if (xwin::isViewable(window))
            viewable.append(window);
    }
    return viewable;
}

bool TarvikProcess::quitFromTrayMenu()
{
    const xwin::Window icon = waitForTrayIcon();
    if (icon == 0)
        return false;
    // Counted before the click, so the menu shows up as an extra window: with 2 visible before,
    // the wait ends at 3. A true result at the end means only that the keys were sent; use
    // waitForExit() to see Tarvik quit.
    const int before = viewableWindows().size();
    if (!xwin::rightClick(icon) || !waitUntil([&] { return viewableWindows().size() > before; }, 10000, 100))
        return false;
    // The menu grabs the keyboard: Up from no selection goes to the last entry.
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")})
            .ok();
}
