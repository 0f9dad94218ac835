/*
 * Runs a CUPS scheduler out of a temporary folder, with one queue that writes its jobs to a file.
 * start() checks what the machine offers, writes two configuration files and a printer
 * description, launches cupsd and then adds the queue with lpadmin through the private socket. A
 * failing step goes through fail(), which keeps the reason for error() and stops the sequence. The
 * destructor ends the scheduler while its folder still exists.
 */
#include "PrivateCups.h"

#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write counts as a failure too. The file is closed on return, before cupsd or lpadmin
    // reads it.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A printer that takes PDF and hands it to its device through a filter that copies it.
const char kPpd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TARVIKT.PPD"
*Manufacturer: "Tarvik"
*Product: "(Test file printer)"
*ModelName: "Tarvik test file printer"
*ShortNickName: "Tarvik test file printer"
*NickName: "Tarvik test file printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 18 577 824"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)ppd";

} // namespace

// With both streams merged, the failure message in start() can show whatever cupsd printed.
PrivateCups::PrivateCups() { m_cupsd.setProcessChannelMode(QProcess::MergedChannels); }

PrivateCups::~PrivateCups()
{
    if (m_cupsd.state() == QProcess::NotRunning)
        return;
    m_cupsd.terminate();
    // The process is waited for in both cases, because the temporary folder is removed after this
    // body and the scheduler works in it.
    if (!m_cupsd.waitForFinished(10000)) {
        m_cupsd.kill();
        m_cupsd.waitForFinished();
    }
}

bool PrivateCups::fail(const QString &why)
{
    m_error = why;
    return false;
}

QByteArray PrivateCups::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("log/error_log")));
    // Empty as well when cupsd never got as far as creating its log.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool PrivateCups::runClientTool(const QString &program, const QStringList &args)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this, lpadmin would talk to the machine's own scheduler and change its printers.
    env.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, args);
    // waitForFinished() is also false when the program could not be started, and after a crash the
    // exit code means nothing, hence the separate checks. A tool still running after 15 seconds is
    // killed when the QProcess goes out of scope.
    if (!tool.waitForFinished(15000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(tool.readAll()));
    return true;
}

bool PrivateCups::start()
{
    if (geteuid() != 0)
        return fail(QStringLiteral("a CUPS scheduler of the test's own needs root"));
    // Given a list of folders, findExecutable() looks only there and not on PATH, which often
    // lacks /usr/sbin.
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin")});
    if (cupsd.isEmpty() || lpadmin.isEmpty())
        return fail(QStringLiteral("cupsd or lpadmin is not installed (cups-daemon, cups-client)"));
    // The printer description names this filter, and ServerBin below makes cupsd look for it in
    // this folder. Checked here, its absence gives a clear reason instead of a print job that
    // fails later.
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/filter/gziptoany")))
        return fail(QStringLiteral("the gziptoany filter is not installed (cups-core-drivers)"));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // The filters run as the scheduler's own user and read the spooled job from here.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QDir dir(m_dir.path());
    // The folders that the directives below refer to, plus out for the queue's device.
    for (const char *sub : {"etc", "state", "cache", "spool", "tmp", "log", "out"})
        dir.mkpath(QLatin1String(sub));

    const QByteArray root = QFile::encodeName(m_dir.path());
    // FileDevice Yes permits a file: address as a queue's device, which the first lpadmin call
    // depends on. ServerBin and DataDir point at the installed CUPS, since only configuration and
    // working data are private.
    const QByteArray files = "ServerRoot " + root + "/etc\nStateDir " + root + "/state\nCacheDir " + root
                             + "/cache\nRequestRoot " + root + "/spool\nTempDir " + root + "/tmp\nAccessLog " + root
                             + "/log/access_log\nErrorLog " + root + "/log/error_log\nPageLog " + root
                             + "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n";
    // Only the private socket, no sharing, nothing to log in for: the test is the only user.
    const QByteArray daemon = "Listen " + QFile::encodeName(socketPath())
                              + "\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    const QString ppd = m_dir.filePath(QStringLiteral("printer.ppd"));
    if (!writeFile(m_dir.filePath(QStringLiteral("etc/cups-files.conf")), files)
        || !writeFile(m_dir.filePath(QStringLiteral("etc/cupsd.conf")), daemon) || !writeFile(ppd, kPpd))
        return fail(QStringLiteral("cannot write the configuration"));

    // The -f option keeps cupsd in the foreground. If it went to the background, the process
    // watched here would exit, and neither the state checks nor the destructor would reach the
    // real scheduler.
    m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("etc/cupsd.conf")),
                          QStringLiteral("-s"), m_dir.filePath(QStringLiteral("etc/cups-files.conf"))});
    if (!m_cupsd.waitForStarted(10000))
        return fail(QStringLiteral("cupsd did not start: ") + m_cupsd.errorString());
    // A scheduler that exits ends the wait early instead of using up the 15 seconds, so its state
    // is looked at once more before the socket is relied on.
    if (!waitUntil([&] { return QFileInfo::exists(socketPath()) || m_cupsd.state() == QProcess::NotRunning; }, 15000)
        || m_cupsd.state() == QProcess::NotRunning)
        return fail(QStringLiteral("cupsd did not come up: ") + QString::fromLocal8Bit(m_cupsd.readAll() + log()));

    // The position of -E matters: after -p it enables the queue and lets it accept jobs, while
    // ahead of -p it would ask for encryption. The second call makes the queue the default and
    // runs only once the queue exists.
    return runClientTool(lpadmin, {QStringLiteral("-p"), queueName(), QStringLiteral("-E"), QStringLiteral("-v"),
                                   QStringLiteral("file://") + outputFile(), QStringLiteral("-P"), ppd})
           && runClientTool(lpadmin, {QStringLiteral("-d"), queueName()});
}
