// The installer download: a private file, the progress dialog, redirects, the publisher's
// signature, the copy for the user and the start of the installer as the client quits. A
// background download is the same without the dialog and the questions on the way.
#include "Updater.h"

#include "InstallerLaunch.h"
#include "ProgressDialog.h"
#include "ReplyLimit.h"
#include "UpdateBoxes.h"
#include "VersionManifest.h"
#include "core/AppSettings.h"
#include "core/ProxyLogin.h"
#include "downloads/DownloadName.h"
#include "os/InstallerSignature.h"
#include "os/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <unistd.h>

namespace {

// A stalled transfer ends as a network error instead of holding the (maybe forced) download;
// the whole of it has an end too.
constexpr ReplyLimit::Bounds kInstallerBounds {qint64(1024) * 1024 * 1024, 60000, 2 * 60 * 60 * 1000};
constexpr ReplyLimit::Bounds kSignatureBounds {16 * 1024, 30000, 30000};
constexpr int kForcedOverwriteWaitMs = 10000;
constexpr int kMaxFileNameLength = 100;
// Without a question a redirect chain needs an end of its own.
constexpr int kMaxBackgroundRedirects = 5;
// A break-off that brought nothing since the last one ends the download, and so does this many.
constexpr int kMaxResumes = 5;

// Nobody, the client included, changes a verified installer before it starts.
constexpr QFileDevice::Permissions kVerifiedInstaller = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kUserCopy = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool isWebUrl(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// A name that stays in its folder, is not hidden there and reads as what it is: no control,
// direction or other characters beyond these.
bool isPlainFileName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_-][A-Za-z0-9._-]*\\z"));
    return name.size() <= kMaxFileNameLength && plain.match(name).hasMatch();
}

// The name carries exactly the offered version, and that is newer than this client: a
// publisher's signature of an older build never passes for an offer.
bool namesVersion(const QString &name, const QString &version, const AppSettings *settings)
{
    const QString running = settings ? settings->version : tarvikVersion();
    return versionInName(name) == version && compareVersions(version, running) == VersionOffer::Newer;
}

// What the user is told about a signature that does not pass.
QString verificationFailure(InstallerSignature::Result result)
{
    using Result = InstallerSignature::Result;
    switch (result) {
    case Result::NoPublisherKey:
    case Result::MalformedKey:
        return Updater::tr("客户端没有有效的发布者公钥");
    case Result::KeyMismatch:
        return Updater::tr("签名不是发布者的");
    case Result::UnreadableFile:
        return Updater::tr("无法读取下载的安装程序");
    case Result::BadSignature:
        return Updater::tr("安装程序与签名不符");
    case Result::BadGlobalSignature:
        return Updater::tr("签名的可信注释被改动");
    case Result::OtherFile:
        return Updater::tr("签名属于另一个文件");
    case Result::MalformedSignature:
    case Result::LegacySignature:
    case Result::Valid:
        break;
    }
    return Updater::tr("签名文件无效");
}

// Also a dangling symbolic link: writing through it would create its target elsewhere.
bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QNetworkRequest installerRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// The private folder, made when missing; empty unless it is a folder of this user that only
// this user can enter.
QString ensurePrivateFolder()
{
    const QString path = Updater::privateInstallerFolder();
    // The organisation's and the application's cache folders above it are the client's too,
    // the cache folder of all programs is not.
    const QString ownCache
            = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).relativeFilePath(path);
    const int ownLevels = ownCache.startsWith(QLatin1String("..")) ? 1 : ownCache.count(QLatin1Char('/')) + 1;
    if (!PrivateFolder::make(path, ownLevels))
        return QString();
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid())
        return QString();
    return path;
}

} // namespace

QString Updater::privateInstallerFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/installers");
}

// A quit while an installer downloads or waits for its signature leaves nothing of it; a
// verified installer waiting for the quit stays.
Updater::~Updater()
{
    if (m_download.reply) {
        m_download.reply->disconnect(this);
        m_download.reply->abort();
    }
    if (m_download.file)
        discardInstaller();
}

void Updater::removeLeftInstallers()
{
    const QString path = privateInstallerFolder();
    if (QFileInfo(path).isSymLink())
        QFile::remove(path); // not the folder it points to
    else
        QDir(path).removeRecursively();
}

void Updater::downloadNewVersion(const QString &updateUrl, const QString &version, bool background)
{
    m_download.background = background;
    m_download.redirects = 0;
    m_download.resumeFrom = 0;
    m_download.validator.clear();
    m_download.version = version;
    m_download.offerUrl = updateUrl;
    const QString folderSetting = m_settings ? m_settings->downloadPath : QString();
    if (updateUrl.isEmpty() || folderSetting.isEmpty()) {
        endVersionCheck();
        return;
    }
    const QUrl url = QUrl::fromUserInput(updateUrl);
    // The last segment of the path, then decoded: an encoded "/" or ".." stays in the name.
    const QString name = QUrl::fromPercentEncoding(url.fileName(QUrl::FullyEncoded).toUtf8());
    QString invalid;
    if (!url.isValid())
        invalid = url.errorString();
    else if (!isWebUrl(url))
        invalid = tr("只能从网络地址下载");
    else if (!isPlainFileName(name) || !namesVersion(name, version, m_settings))
        invalid = tr("文件名无效");
    if (!invalid.isEmpty()) {
        reportDownloadFailure(QMessageBox::Warning, tr("无效的下载链接: %1: %2").arg(updateUrl, invalid),
                              tr("下载链接无效（%1）").arg(invalid));
        endVersionCheck();
        return;
    }

    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(folderSetting));
    const QString target = folder + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        tellWriteFailure(target, qt_error_string());
        return;
    }
    // The question is about the copy for the user, which replaces the file once verified; in
    // the background the copy takes a free name instead.
    if (!background && somethingAt(target)) {
        if (m_check.forcedUpdate) {
            UpdateBoxes::tellFor(m_dialogParent, tr("升级提醒"), tr("10秒后自动下载新版本 %1 安装升级").arg(version),
                                 kForcedOverwriteWaitMs);
        } else if (!UpdateBoxes::ask(m_dialogParent, tr("是否覆盖已存在的 %1 文件").arg(version),
                                     tr("此处已存在一个文件名为  %1.\n覆盖?").arg(target), QMessageBox::No)) {
            endVersionCheck();
            return;
        }
    }
    std::unique_ptr<QFile> file = openPrivateFile(name);
    if (!file)
        return;
    m_download.file = std::move(file);
    m_download.installerPath = m_download.file->fileName();
    m_download.fileName = name;
    m_download.targetPath = target;
    m_download.resumes = 0;
    m_download.started.start();
    startDownloadRequest(url, version);
}

// 0600 in the 0700 folder, whatever the umask: nobody else reads or swaps what is verified.
std::unique_ptr<QFile> Updater::openPrivateFile(const QString &name)
{
    const QString folder = ensurePrivateFolder();
    auto file = std::make_unique<QTemporaryFile>(folder + QLatin1Char('/') + name + QStringLiteral(".XXXXXX"));
    file->setAutoRemove(false); // removed by discardInstaller, or started
    if (folder.isEmpty() || !file->open()) {
        tellWriteFailure(folder.isEmpty() ? privateInstallerFolder() : file->fileTemplate(), file->errorString());
        return nullptr;
    }
    return file;
}

void Updater::tellWriteFailure(const QString &path, const QString &error)
{
    reportDownloadFailure(QMessageBox::Information,
                          tr("无法保存到该文件 %1: %2.").arg(QDir::toNativeSeparators(path), error),
                          tr("无法保存安装程序（%1）").arg(error));
    endVersionCheck();
}

void Updater::reportDownloadFailure(QMessageBox::Icon icon, const QString &boxText, const QString &reason)
{
    if (!m_download.background) {
        UpdateBoxes::tell(m_dialogParent, icon, tr("错误"), boxText);
        return;
    }
    qWarning("the background download of %s failed: %s", qPrintable(m_download.offerUrl), qPrintable(reason));
    m_download.failedVersion = m_download.version;
    m_download.failedUrl = m_download.offerUrl;
    emit quietUpdateFailed(tr("自动更新失败"), tr("新版本 %1 未能自动更新：%2。").arg(m_download.version, reason));
}

// Nothing of a refused, cancelled or broken download stays.
void Updater::discardInstaller()
{
    if (m_download.file)
        m_download.file->close();
    m_download.file.reset();
    if (!m_download.installerPath.isEmpty())
        QFile::remove(m_download.installerPath);
    m_download.installerPath.clear();
}

void Updater::startDownloadRequest(const QUrl &url, const QString &version)
{
    if (!m_download.manager) {
        m_download.manager = new QNetworkAccessManager(this);
        answerProxyLogins(m_download.manager);
    }
    m_download.url = url;
    m_download.cancelled = false;
    m_download.outcome = DownloadState::Outcome::Running;
    m_download.writeError.clear();
    m_download.rangeChecked = m_download.resumeFrom == 0;

    QNetworkRequest request = installerRequest(url);
    if (m_download.resumeFrom > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_download.resumeFrom) + '-');
        request.setRawHeader("If-Range", m_download.validator);
    }
    // Size and time count over the whole download, resumes included.
    const qint64 left = kInstallerBounds.totalMs - m_download.started.elapsed();
    const ReplyLimit::Bounds bounds {kInstallerBounds.maxBytes - m_download.resumeFrom, kInstallerBounds.idleMs,
                                     int(qMax<qint64>(1, left))};
    QNetworkReply *reply = m_download.manager->get(request);
    ReplyLimit::apply(reply, bounds);
    m_download.reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, version] { downloadFinished(version); });
    connect(reply, &QNetworkReply::readyRead, this, &Updater::downloadReadyRead);
    if (!m_download.background) {
        if (!m_download.dialog)
            showProgressDialog(url, version);
        const qint64 offset = m_download.resumeFrom;
        connect(reply, &QNetworkReply::downloadProgress, m_download.dialog.data(),
                [dialog = m_download.dialog, offset](qint64 received, qint64 total) {
                    if (auto *progress = qobject_cast<ProgressDialog *>(dialog.data()))
                        progress->networkReplyProgress(offset + received, total < 0 ? total : offset + total);
                });
    }
    // After downloadFinished, which always runs first.
    connect(reply, &QNetworkReply::finished, this, &Updater::startUpdate);
}

void Updater::showProgressDialog(const QUrl &url, const QString &version)
{
    auto *dialog = new ProgressDialog(url, m_dialogParent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("新版本 %1 下载进度").arg(version));
    dialog->setLabelText(tr("下载 ") + url.toString());
    if (m_check.forcedUpdate) {
        dialog->setClosable(false);
        dialog->setCancelButton(nullptr);
    } else {
        dialog->setCancelButtonText(tr("取消"));
    }
    connect(dialog, &QProgressDialog::canceled, this, &Updater::cancelDownload);
    m_download.dialog = dialog;
    dialog->show();
}

void Updater::downloadReadyRead()
{
    if (!m_download.file || !m_download.file->isOpen() || !m_download.reply)
        return;
    if (!m_download.rangeChecked && !takeRangeAnswer())
        return;
    const QByteArray data = ReplyLimit::readAvailable(m_download.reply);
    if (m_download.file->write(data) != data.size()) {
        // A full disk: the installer cannot be complete, so stop now.
        m_download.writeError = m_download.file->errorString();
        m_download.reply->abort();
    }
}

void Updater::cancelDownload()
{
    m_download.cancelled = true;
    if (m_download.reply && m_download.reply->isRunning())
        m_download.reply->abort();
}

void Updater::downloadFinished(QString strVersion)
{
    QNetworkReply *reply = m_download.reply;
    if (!reply)
        return;
    if (!m_download.cancelled && reply->error() == QNetworkReply::NoError)
        downloadReadyRead(); // whatever came with the end
    if (m_download.file && m_download.file->isOpen() && !m_download.file->flush())
        m_download.writeError = m_download.file->errorString();
    if (m_download.resumeFrom == 0)
        m_download.validator = validatorOf(reply);
    if (m_download.file)
        m_download.file->close();
    if (resumesAfterBreakOff(reply, strVersion))
        return;
    // A failed forced download has no way to close its dialog.
    if (m_download.dialog) {
        m_download.dialog->hide();
        m_download.dialog->deleteLater();
        m_download.dialog.clear(); // a redirected request shows a dialog of its own
    }
    m_download.reply = nullptr;
    reply->deleteLater();
    m_download.outcome = DownloadState::Outcome::Ended;

    if (m_download.cancelled) {
        discardInstaller();
        return;
    }
    if (reply->error() != QNetworkReply::NoError || !m_download.writeError.isEmpty()
        || ReplyLimit::breachOf(reply) != ReplyLimit::Breach::None) {
        discardInstaller();
        if (!m_download.writeError.isEmpty())
            reportDownloadFailure(QMessageBox::Information,
                                  tr("无法保存到该文件 %1: %2.")
                                          .arg(QDir::toNativeSeparators(m_download.targetPath), m_download.writeError),
                                  tr("无法保存安装程序（%1）").arg(m_download.writeError));
        return;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty()) {
        m_download.outcome = DownloadState::Outcome::Complete;
        return;
    }
    const QUrl next = m_download.url.resolved(target);
    if (!followsRedirect(m_download.url, next)) {
        discardInstaller();
        return;
    }
    // The body of the redirect answer is not the installer.
    m_download.resumeFrom = 0;
    if (!m_download.file || !m_download.file->open(QIODevice::ReadWrite) || !m_download.file->resize(0)) {
        const QString error = m_download.file ? m_download.file->errorString() : QString();
        discardInstaller();
        tellWriteFailure(m_download.targetPath, error);
        return;
    }
    startDownloadRequest(next, strVersion);
    m_download.outcome = DownloadState::Outcome::Redirected;
}

QByteArray Updater::validatorOf(const QNetworkReply *reply)
{
    // If-Range takes a strong ETag only; a weak one says nothing about the bytes.
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply->rawHeader("Last-Modified").trimmed();
}

// A connection that broke off in the middle of the installer; not a cancel, an error answer or
// one of the download's limits, which end it as before.
bool Updater::resumesAfterBreakOff(QNetworkReply *reply, const QString &version)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_download.cancelled || reply->error() == QNetworkReply::NoError || !m_download.writeError.isEmpty()
        || ReplyLimit::breachOf(reply) != ReplyLimit::Breach::None || (status != 200 && status != 206)
        || !m_download.file)
        return false;
    // Without a validator nothing says the rest belongs to the bytes we have, and a whole new
    // try may break off the same way: the download ends, and the next check asks again.
    if (m_download.validator.isEmpty())
        return false;
    const qint64 have = m_download.file->size();
    if (have <= m_download.resumeFrom || ++m_download.resumes > kMaxResumes
        || m_download.started.elapsed() >= kInstallerBounds.totalMs)
        return false;
    if (!m_download.file->open(QIODevice::ReadWrite))
        return false;
    if (!m_download.file->seek(have)) {
        m_download.file->close();
        return false;
    }
    m_download.resumeFrom = have;
    m_download.reply = nullptr;
    reply->deleteLater();
    startDownloadRequest(m_download.url, version);
    m_download.outcome = DownloadState::Outcome::Resumed;
    return true;
}

bool Updater::takeRangeAnswer()
{
    m_download.rangeChecked = true;
    QNetworkReply *reply = m_download.reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 206
        && reply->rawHeader("Content-Range").startsWith("bytes " + QByteArray::number(m_download.resumeFrom) + '-'))
        return true;
    // The whole installer instead: it changed since (If-Range), or the server ignores ranges.
    if (status == 200 && m_download.file->seek(0) && m_download.file->resize(0)) {
        m_download.resumeFrom = 0;
        return true;
    }
    qWarning("the installer download %s stops: the answer to the range from byte %lld is neither it nor the whole",
             qPrintable(m_download.url.toString()), m_download.resumeFrom);
    reply->abort();
    return false;
}

// The user's answer; in the background only a redirect to the same host, and a few of them.
// A background download that stops here is asked about by the next quiet check.
bool Updater::followsRedirect(const QUrl &from, const QUrl &to)
{
    if (!isWebUrl(to))
        return false;
    if (!m_download.background)
        return UpdateBoxes::ask(m_dialogParent, tr("重定向"), tr("重定向到 %1 ？").arg(to.toString()), QMessageBox::No);
    if (to.host() == from.host() && ++m_download.redirects <= kMaxBackgroundRedirects)
        return true;
    qWarning("the background download of %s stops at a redirect to %s", qPrintable(from.toString()),
             qPrintable(to.toString()));
    m_download.askedVersion = m_download.version;
    return false;
}

void Updater::startUpdate()
{
    switch (m_download.outcome) {
    case DownloadState::Outcome::Redirected:
    case DownloadState::Outcome::Resumed:
        m_download.outcome = DownloadState::Outcome::Running; // the new request ends in its own startUpdate
        return;
    case DownloadState::Outcome::Complete:
        if (!m_download.installerPath.isEmpty()) {
            QUrl signature = m_download.url;
            signature.setPath(signature.path() + QStringLiteral(".minisig"));
            fetchInstallerSignature(signature);
            return;
        }
        break;
    default:
        break;
    }
    endVersionCheck();
}

// The signature sits beside the installer, at the address it finally came from.
void Updater::fetchInstallerSignature(const QUrl &url)
{
    QNetworkReply *reply = m_download.manager->get(installerRequest(url));
    ReplyLimit::apply(reply, kSignatureBounds);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { checkInstallerSignature(reply); });
}

void Updater::checkInstallerSignature(QNetworkReply *reply)
{
    reply->deleteLater();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (reply->error() == QNetworkReply::NoError && !target.isEmpty()) {
        const QUrl next = reply->url().resolved(target);
        if (followsRedirect(reply->url(), next)) {
            fetchInstallerSignature(next);
            return;
        }
    }

    InstallerSignature::Result result = InstallerSignature::Result::MalformedSignature;
    const bool fetched = reply->error() == QNetworkReply::NoError && target.isEmpty()
                         && ReplyLimit::breachOf(reply) == ReplyLimit::Breach::None;
    if (fetched)
        result = InstallerSignature::verifyInstaller(m_download.installerPath, m_download.fileName, reply->readAll(),
                                                     InstallerSignature::publisherKey());
    if (result != InstallerSignature::Result::Valid) {
        qWarning("the installer %s is not started: %s (signature %s: %s)", qPrintable(m_download.fileName),
                 QMetaEnum::fromType<InstallerSignature::Result>().valueToKey(int(result)),
                 qPrintable(reply->url().toString()), qPrintable(reply->errorString()));
        discardInstaller();
        reportDownloadFailure(QMessageBox::Warning,
                              tr("无法验证下载的安装程序 %1 是否来自发布者，未启动安装。")
                                      .arg(QDir::toNativeSeparators(m_download.targetPath)),
                              fetched ? verificationFailure(result) : tr("签名文件无法下载"));
        endVersionCheck();
        return;
    }

    // The bytes checked are the bytes that run: the private file, read-only from now on and
    // under its own name (a rename keeps the bytes).
    m_download.file.reset();
    const QString installer
            = QFileInfo(m_download.installerPath).absolutePath() + QLatin1Char('/') + m_download.fileName;
    QString copy = m_download.targetPath;
    if (somethingAt(installer))
        QFile::remove(installer);
    if (!QFile::setPermissions(m_download.installerPath, kVerifiedInstaller)
        || !QFile::rename(m_download.installerPath, installer)) {
        discardInstaller();
        tellWriteFailure(installer, qt_error_string());
        return;
    }
    m_download.installerPath = installer;
    if (m_download.background) {
        const QString folder = QFileInfo(copy).absolutePath();
        copy = folder + QLatin1Char('/') + DownloadName::freeName(folder, m_download.fileName);
    } else if (somethingAt(copy)) {
        QFile::remove(copy); // the overwrite question was answered before the download
    }
    QFile source(installer);
    if (!source.copy(copy) || !QFile::setPermissions(copy, kUserCopy)) {
        const QString error = source.errorString();
        QFile::remove(copy);
        discardInstaller();
        tellWriteFailure(copy, error);
        return;
    }
    InstallerLaunch::startWhenQuitting(installer, QFileInfo(copy).absolutePath());
    // In the background the user chooses between now and the next quit ("稍后"), which starts
    // the installer as well.
    endVersionCheck();
    if (m_download.background) {
        m_download.readyVersion = m_download.version;
        if (!askRestartToInstall(m_download.version, true))
            return;
    }
    emit quitToInstallRequested();
}
