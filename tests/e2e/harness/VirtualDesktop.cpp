/*
 * Brings up a private X server and window manager, with an optional tray host, and points this
 * process's DISPLAY at them. start() claims a display number by locking a file, launches Xvfb on
 * it and sets DISPLAY before openbox, because child processes inherit the variable.
 * startTrayHost() relies on that too, so it comes after start(). The destructor undoes this in
 * reverse: clients, server, lock, then DISPLAY.
 */
#include "VirtualDesktop.h"

#include "Tools.h"

#include <QRandomGenerator>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Xvfb writes the display it chose to the descriptor given by -displayfd, here 3.
class XvfbProcess : public QProcess
{
public:
    explicit XvfbProcess(int numberFd) : m_numberFd(numberFd) { }

protected:
    // Runs in the child before exec. The copy made by dup2() lacks the close-on-exec flag that the
    // original was opened with, so it stays open in Xvfb.
    void setupChildProcess() override { ::dup2(m_numberFd, 3); }

private:
    // Borrowed: startServer() opens it and closes it again after launching the child.
    int m_numberFd;
};

} // namespace

VirtualDesktop::~VirtualDesktop()
{
    // Clients go before the server they are connected to. Entries are null for programs that were
    // not started.
    for (auto *process : {m_trayHost.get(), m_windowManager.get(), m_server.get()}) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    // Released only after the server has been stopped, so that no other desktop claims the number
    // while it is still in use.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    if (m_displaySet) {
        // A null value means DISPLAY was unset before, which differs from set but empty.
        if (m_previousDisplay.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", m_previousDisplay);
    }
}

std::unique_ptr<QProcess> VirtualDesktop::startProgram(const QString &program, const QStringList &args)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, args);
    if (!process->waitForStarted(10000)) {
        qWarning("%s did not start: %s", qPrintable(program), qPrintable(process->errorString()));
        return nullptr;
    }
    return process;
}

// Xvfb takes no lock for its display, and -displayfd alone picks the first number free in this
// network namespace: desktops of other namespaces would share it, with its socket's path and
// its compiled keymap's file. A number is ours while we hold its lock (as scripts/common.sh
// takes it); -displayfd says when the server is ready.
bool VirtualDesktop::startServer(int number)
{
    const QByteArray lockPath = "/tmp/tarvik-display-" + QByteArray::number(number) + ".lock";
    const int lockFd = ::open(lockPath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0)
        return false;
    // Does not block, so a number held elsewhere fails at once and start() tries the next. The
    // kernel drops the lock when its holder dies, so a leftover file does not reserve the number.
    // The file is not deleted, since a new file at the same path could be locked a second time.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        return false;
    }
    QTemporaryFile numberFile;
    // Opened a second time so that Xvfb writes at an offset of its own, which the seek(0) below
    // does not move.
    const int fd = numberFile.open()
                           ? ::open(QFile::encodeName(numberFile.fileName()).constData(), O_WRONLY | O_CLOEXEC)
                           : -1;
    if (fd < 0) {
        ::close(lockFd);
        return false;
    }
    m_server = std::make_unique<XvfbProcess>(fd);
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->setStandardErrorFile(QProcess::nullDevice());
    m_server->start(QStringLiteral("Xvfb"),
                    {QLatin1Char(':') + QString::number(number), QStringLiteral("-displayfd"), QStringLiteral("3"),
                     QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ::close(fd);
    QByteArray written;
    const bool ready = m_server->waitForStarted(10000)
                       && waitUntil(
                               [&] {
                                   numberFile.seek(0);
                                   written = numberFile.readAll().trimmed();
                                   // A server that exits early ends the wait without using up the
                                   // 15 seconds.
                                   return !written.isEmpty() || m_server->state() == QProcess::NotRunning;
                               },
                               15000)
                       && written == QByteArray::number(number);
    // For number 123 Xvfb must have written "123" plus a newline, which trimmed() removes.
    // Otherwise everything is undone here, and the null m_server tells start() that the attempt
    // failed.
    if (!ready) {
        m_server->kill();
        m_server->waitForFinished(3000);
        m_server.reset();
        ::close(lockFd);
        return false;
    }
    // From here the object owns the lock, and the destructor closes it.
    m_lockFd = lockFd;
    return true;
}

bool VirtualDesktop::start()
{
    // The upper bound is exclusive: 100 to 899. A random start makes parallel runs less likely to
    // compete for the same numbers.
    const int first = QRandomGenerator::global()->bounded(100, 900);
    int number = first;
    // Success ends the loop before the increment, so number is still the display in use. Starting
    // at 899, the 50 attempts reach 948.
    for (int tries = 0; tries < 50 && !startServer(number); ++tries)
        number = number >= 999 ? 100 : number + 1;
    if (!m_server) {
        qWarning("Xvfb did not start");
        return false;
    }
    m_previousDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":" + QByteArray::number(number));
    // Set before the checks that can still fail, so the destructor restores DISPLAY on those paths
    // too.
    m_displaySet = true;
    if (!waitUntil([] { return runTool(QStringLiteral("xdpyinfo"), {}).ok(); }, 10000))
        return false;
    m_windowManager = startProgram(QStringLiteral("openbox"), {});
    return m_windowManager
           && waitUntil(
                   [] {
                       // openbox marks the root window once it manages the screen.
                       return runTool(QStringLiteral("xprop"),
                                      {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                               .output.contains("window id");
                   },
                   10000);
}

bool VirtualDesktop::startTrayHost()
{
    m_trayHost = startProgram(QStringLiteral("trayer"),
                              {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                               QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                               QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                               QStringLiteral("24")});
    return m_trayHost
           && waitUntil(
                   [] {
                       // xdotool search exits with an error while nothing matches, so ok() means
                       // that the window exists.
                       return runTool(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--classname"),
                                       QStringLiteral("trayer")})
                               .ok();
                   },
                   10000);
}
