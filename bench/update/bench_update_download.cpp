// Memory and speed of an offered update of 200 MiB in the real client: the client's PSS
// before the download, at its peak and after the download has been verified (when the
// client begins to quit), and the download and verification speed beside a plain curl of
// the same file and `minisign -V` of it. Prints figures; asserts nothing.
#include "ClientUnderTest.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString kName = QStringLiteral("tarvik-setup-1.9.5-large.sh");
// Must equal the size of the file the service hands out, because the sampling loop takes the
// download as complete when the target reaches exactly this many bytes.
const qint64 kSize = 200ll * 1024 * 1024;

// Proportional set size of one process in KiB (0 when it is gone).
qint64 pssKiB(qint64 pid)
{
    // Read anew for each sample. The colon in the prefix below keeps longer field names that also
    // begin with "Pss" from matching.
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    return 0;
}

// 200 MiB in 500 ms gives 400 MiB/s. A time of zero, or the -1 of a failed run, gives 0 instead of
// a division by zero or a negative speed.
double mibPerSecond(qint64 bytes, qint64 ms) { return ms > 0 ? (bytes / 1048576.0) / (ms / 1000.0) : 0; }

// Elapsed milliseconds, or -1 after printing the tool's output when it failed. The printing code
// checks for a positive time before it divides by this.
qint64 timedRun(const QString &program, const QStringList &args, int timeoutMs = 300000)
{
    QElapsedTimer timer;
    timer.start();
    const ToolResult result = runTool(program, args, timeoutMs);
    if (!result.ok()) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), result.output.constData());
        return -1;
    }
    return timer.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ClientUnderTest client;
    if (!client.startService())
        return 1;
    const QString downloads = client.home.path(QStringLiteral("Downloads"));
    QDir().mkpath(downloads);
    // Written before the client starts. The sampling loop watches this same directory, so the two
    // paths must agree.
    client.home.writeSettings(QStringLiteral("DownloadSettings"), QStringLiteral("downloadPath"), downloads);
    const QString url = client.service.url(QStringLiteral("installers/") + kName).toString();
    client.service.setManifest({{QStringLiteral("version"),
                                 QJsonObject {{QStringLiteral("linux"),
                                               QJsonObject {{QStringLiteral("latest-version"), QStringLiteral("1.9.5")},
                                                            {QStringLiteral("update-url"), url}}}}}});
    const QByteArray key = client.service.publisherKey();
    // A process gets its environment when it starts, so both variables have to be set before
    // startClient.
    client.tarvik.setEnv(QStringLiteral("TARVIK_UPDATE_PUBLIC_KEY"), QString::fromLatin1(key));
    client.tarvik.setEnv(QStringLiteral("TARVIK_DEMO_INSTALLER_MARKER"), client.home.path(QStringLiteral("ran.txt")));
    if (!client.startClient())
        return 1;

    // Stays 0 until a window with the offer's title is actually viewable; one that exists but is
    // not yet shown is passed over, since the key press below is meant for a visible window.
    xwin::Window offer = 0;
    waitUntil(
            [&] {
                for (xwin::Window w : xwin::windowsOf(client.tarvik.pid(), QStringLiteral("升级提醒")))
                    if (xwin::isViewable(w))
                        offer = w;
                return offer != 0;
            },
            60000, 100);
    if (!offer) {
        std::fprintf(stderr, "no update offer\n");
        return 1;
    }
    QTest::qWait(2000); // let the page settle
    const qint64 pid = client.tarvik.pid();
    const qint64 before = pssKiB(pid);

    // Timed from the answer (the key press included), sampled every 50 ms or so.
    QElapsedTimer clock;
    clock.start();
    xwin::pressKeys(offer, QStringLiteral("Return"));
    const QString target = downloads + QLatin1Char('/') + kName;
    // The -1 values mark moments not seen yet, and the loop fills each of them once. The peak
    // starts at the baseline, so the printed growth cannot be negative.
    qint64 peak = before, downloadedMs = -1, quitMs = -1, after = 0;
    // Ends when the client exits, or after ten minutes if it never does.
    while (client.tarvik.isRunning() && clock.elapsed() < 600000) {
        const qint64 pss = pssKiB(pid);
        peak = qMax(peak, pss);
        // A file that does not exist yet has size 0, so no separate check is needed. A new
        // QFileInfo in each pass avoids a cached size.
        if (downloadedMs < 0 && QFileInfo(target).size() == kSize)
            downloadedMs = clock.elapsed();
        // The main window disappearing after the download is complete is taken as the end of
        // verification. The memory figure is the sample from the top of this same pass. Both
        // moments are only as exact as the pause between passes.
        if (downloadedMs >= 0 && quitMs < 0 && !xwin::isViewable(client.window)) {
            quitMs = clock.elapsed();
            after = pss;
        }
        QTest::qWait(50);
    }
    client.tarvik.waitForExit(30000);
    // The marker can appear after the client has gone, so it is waited for separately. The exit
    // code depends on it alone.
    const bool ran = waitUntil([&] { return QFileInfo::exists(client.home.path(QStringLiteral("ran.txt"))); }, 15000);

    // The same file with curl, and its signature checked with minisign.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(kName);
    // With -f an HTTP error makes curl fail, so an error page is not timed as a download. The
    // signature is fetched by a separate call that is not timed.
    const qint64 curlMs = timedRun(QStringLiteral("curl"), {QStringLiteral("-sSf"), QStringLiteral("-o"), copy, url});
    runTool(QStringLiteral("curl"), {QStringLiteral("-sSf"), QStringLiteral("-o"), copy + QStringLiteral(".minisig"),
                                     url + QStringLiteral(".minisig")});
    QFile pub(scratch.filePath(QStringLiteral("publisher.pub")));
    pub.open(QIODevice::WriteOnly);
    pub.write(key);
    // Closing flushes the key to disk before minisign, a separate process, reads it.
    pub.close();
    // No signature path is given: minisign looks for the file's name plus ".minisig", which is why
    // the signature was saved under that name.
    const qint64 minisignMs = timedRun(QStringLiteral("minisign"), {QStringLiteral("-Vq"), QStringLiteral("-p"),
                                                                    pub.fileName(), QStringLiteral("-m"), copy});

    std::printf("200 MiB installer through the client (demo service on loopback)\n");
    std::printf("  installer started after quitting: %s\n", ran ? "yes" : "NO");
    std::printf("  client PSS before %lld KiB, peak %lld KiB (+%lld), after verification %lld KiB (%+lld)\n", before,
                peak, peak - before, after, after - before);
    // Download complete at 1200 ms and window gone at 1900 ms give 700 ms, printed as 286 MiB/s.
    const qint64 verifyMs = quitMs - downloadedMs;
    std::printf("  download: client %lld ms (%.0f MiB/s), curl %lld ms (%.0f MiB/s), client/curl time %.2f\n",
                downloadedMs, mibPerSecond(kSize, downloadedMs), curlMs, mibPerSecond(kSize, curlMs),
                curlMs > 0 ? double(downloadedMs) / curlMs : 0.0);
    std::printf("  verification (download complete to quit, with the signature fetch): client %lld ms (%.0f MiB/s),"
                " minisign -V %lld ms (%.0f MiB/s), client/minisign time %.2f\n",
                verifyMs, mibPerSecond(kSize, verifyMs), minisignMs, mibPerSecond(kSize, minisignMs),
                minisignMs > 0 ? double(verifyMs) / minisignMs : 0.0);
    return ran ? 0 : 1;
}
