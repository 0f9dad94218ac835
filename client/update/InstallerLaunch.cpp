/*
 * Holds at most one installer and starts it as a detached process while the QCoreApplication is
 * being destroyed. startWhenQuitting() records it and registers the post routine that later waits,
 * checks the path and launches.
 */
#include "InstallerLaunch.h"

#include "os/OwnedPath.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <optional>

namespace {

constexpr qint64 kDelayMs = 1000;

struct PendingInstaller
{
    QString program;
    QString workingFolder;
    QElapsedTimer sinceQuit;
};
std::optional<PendingInstaller> g_pending;

void startPendingInstaller()
{
    if (!g_pending)
        return;
    // Counts from the startWhenQuitting() call: after 400 ms it sleeps 600, after 1000 or more not
    // at all.
    const qint64 left = kDelayMs - g_pending->sinceQuit.elapsed();
    if (left > 0)
        QThread::msleep(static_cast<unsigned long>(left));
    // What starts is what was verified: nobody else can have moved or replaced it since.
    if (!OwnedPath::isSafeToRun(g_pending->program))
        qWarning("the installer %s is not started: others may change it or a folder above it",
                 qPrintable(g_pending->program));
    else if (!QProcess::startDetached(g_pending->program, {}, g_pending->workingFolder))
        qWarning("the installer %s did not start", qPrintable(g_pending->program));
    g_pending.reset();
}

} // namespace

namespace InstallerLaunch {

void startWhenQuitting(const QString &program, const QString &workingFolder)
{
    // A second call replaces the pending installer and restarts its clock without registering the
    // routine twice.
    if (!g_pending)
        qAddPostRoutine(startPendingInstaller);
    g_pending = PendingInstaller {program, workingFolder, QElapsedTimer()};
    g_pending->sinceQuit.start();
}

} // namespace InstallerLaunch
