// Verification of a large installer (200 MiB unless the first argument gives MiB) with
// InstallerSignature, beside `minisign -V` of the same file and signature: time, speed and
// peak memory of each. The file is read once beforehand, so both read it from the page cache.
// Prints figures; asserts nothing.
#include "os/InstallerSignature.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const int Runs = 5;

// A run that reports failure ends the measurement with -1, so a time is returned only when all
// five runs succeeded. The middle of the five sorted times is at index 2.
double medianMs(const std::function<bool()> &work)
{
    std::vector<double> ms;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return -1;
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// True only for a normal exit with code 0 within five minutes; a program that cannot be started
// also gives false, because waitForFinished fails. The tool's error output goes straight to this
// program's stderr.
bool minisign(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("minisign"), arguments);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Installer-like content that does not compress: a simple generator, the same every run.
bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Left uninitialised because the inner loop overwrites all of it: 1 MiB is a multiple of 8, so
    // the 8-byte copies end exactly at the block's end. A block size that is not would make the
    // last copy run past it.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // Lives outside the block loop, so each block continues the sequence instead of repeating the
    // one before.
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 left = size; left > 0;) {
        for (int i = 0; i < block.size(); i += 8) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The low bits of a generator that wraps at a power of two repeat after short periods,
            // so the lowest eleven are dropped.
            const quint64 word = state >> 11;
            memcpy(block.data() + i, &word, 8);
        }
        const qint64 piece = qMin<qint64>(left, block.size());
        if (file.write(block.constData(), piece) != piece)
            return false;
        left -= piece;
    }
    return true;
}

// The field is passed with its colon. For "VmRSS:   1234 kB" the name is cut off, the padding
// trimmed and the first word, 1234, returned. A missing field or an unreadable file gives -1.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Lets VmHWM start again from the current resident size.
void resetPeak()
{
    // If this cannot be opened nothing is reset, and VmHWM keeps whatever peak the process reached
    // earlier.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0, which the size check below turns into exit code 1.
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const qint64 size = mib * 1024 * 1024;
    QTemporaryDir dir;
    if (!dir.isValid() || size <= 0)
        return 1;
    const QString pub = dir.filePath(QStringLiteral("publisher.pub"));
    const QString key = dir.filePath(QStringLiteral("publisher.key"));
    const QString installer = dir.filePath(QStringLiteral("tarvik-setup-1.9.5.sh"));
    const QString signature = installer + QStringLiteral(".minisig");
    // The order matters: signing needs both the key and the finished file. -W makes a key without
    // a password, so neither call stops to ask for one. Signing writes the installer's name plus
    // ".minisig", the path held in signature.
    if (!minisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub, QStringLiteral("-s"), key})
        || !writeFile(installer, size)
        || !minisign({QStringLiteral("-S"), QStringLiteral("-s"), key, QStringLiteral("-m"), installer})) {
        std::fprintf(stderr, "could not make the signed file\n");
        return 1;
    }
    QFile pubFile(pub), sigFile(signature);
    if (!pubFile.open(QIODevice::ReadOnly) || !sigFile.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray publicKey = pubFile.readAll();
    const QByteArray minisig = sigFile.readAll();

    // Warm the page cache for both.
    if (InstallerSignature::verifyFile(installer, minisig, publicKey) != InstallerSignature::Result::Valid) {
        std::fprintf(stderr, "the signature does not verify\n");
        return 1;
    }

    // The peak is reset before the baseline is read, so the difference covers the verification
    // runs and not the set-up or the warm-up pass. A baseline of 30,000 KiB and a peak of 31,024
    // KiB give a growth of 1,024 KiB.
    resetPeak();
    const qint64 rssBefore = statusKiB("VmRSS:");
    const double ours = medianMs([&] {
        return InstallerSignature::verifyFile(installer, minisig, publicKey) == InstallerSignature::Result::Valid;
    });
    const qint64 peakGrowth = statusKiB("VmHWM:") - rssBefore;

    // Each of these runs starts a new process, so the time includes launching minisign as well as
    // verifying.
    const double theirs = medianMs([&] {
        return minisign({QStringLiteral("-V"), QStringLiteral("-q"), QStringLiteral("-p"), pub, QStringLiteral("-m"),
                         installer});
    });
    struct rusage children;
    // On Linux ru_maxrss is in KiB and holds the largest single child waited for, not a sum. The
    // key generation and signing runs count among those children.
    getrusage(RUSAGE_CHILDREN, &children);

    // Decimal megabytes, unlike the MiB of the argument: 200 MiB is 209.7 MB, so 100 ms would
    // print as 2097 MB/s.
    const double megabytes = size / 1e6;
    std::printf("file: %lld MiB, median of %d runs, from the page cache\n", static_cast<long long>(mib), Runs);
    std::printf("InstallerSignature::verifyFile  %8.1f ms  %7.0f MB/s  peak RSS growth %lld KiB\n", ours,
                megabytes / (ours / 1e3), static_cast<long long>(peakGrowth));
    std::printf("minisign -V                     %8.1f ms  %7.0f MB/s  peak RSS of minisign %ld KiB\n", theirs,
                megabytes / (theirs / 1e3), children.ru_maxrss);
    std::printf("ratio verifyFile / minisign -V   %.2f\n", ours / theirs);
    return 0;
}
