// The installer download: the target file, the progress dialog, redirects, the publisher's
// signature and the start of the installer as the client quits.
#include "Updater.h"

#include "InstallerLaunch.h"
#include "ProgressDialog.h"
#include "ReplyLimit.h"
#include "UpdateBoxes.h"
#include "core/AppSettings.h"
#include "os/InstallerSignature.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>

namespace {

// A stalled transfer ends as a network error instead of holding the (maybe forced) download.
constexpr int kDownloadIdleTimeoutMs = 60000;
constexpr qint64 kMaxSignatureBytes = 16 * 1024;
constexpr int kSignatureTimeoutMs = 30000;
constexpr int kForcedOverwriteWaitMs = 10000;
// Data waiting to be written: beyond this the transfer waits for the disk, instead of the
// installer piling up in memory when the network is faster than the event loop.
constexpr qint64 kDownloadBufferBytes = 1024 * 1024;

bool isWebUrl(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// A name that stays in the folder it is put in.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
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

} // namespace

void Updater::downloadNewVersion(const QString &updateUrl, const QString &version)
{
    const QString folderSetting = appSettings() ? appSettings()->downloadPath : QString();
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
    else if (!isPlainFileName(name))
        invalid = tr("文件名无效");
    if (!invalid.isEmpty()) {
        UpdateBoxes::tell(m_dialogParent, QMessageBox::Warning, tr("错误"),
                          tr("无效的下载链接: %1: %2").arg(updateUrl, invalid));
        endVersionCheck();
        return;
    }

    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(folderSetting));
    const bool inFolder = !folder.isEmpty() && QFileInfo(folder).isDir();
    const QString target = inFolder ? folder + QLatin1Char('/') + name : name;
    if (somethingAt(target)) {
        if (m_check.forcedUpdate) {
            UpdateBoxes::tellFor(m_dialogParent, tr("升级提醒"), tr("10秒后自动下载新版本 %1 安装升级").arg(version),
                                 kForcedOverwriteWaitMs);
        } else if (!UpdateBoxes::ask(m_dialogParent, tr("是否覆盖已存在的 %1 文件").arg(version),
                                     tr("此处已存在一个文件名为  %1%2.\n覆盖?")
                                             .arg(target, inFolder ? QString() : tr(" 在当前目录")),
                                     QMessageBox::No)) {
            endVersionCheck();
            return;
        }
        QFile::remove(target);
    }
    std::unique_ptr<QFile> file = openFileForWrite(target);
    if (!file)
        return;
    m_download.file = std::move(file);
    startDownloadRequest(url, version);
}

std::unique_ptr<QFile> Updater::openFileForWrite(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        UpdateBoxes::tell(m_dialogParent, QMessageBox::Information, tr("错误"),
                          tr("无法保存到该文件 %1: %2.").arg(QDir::toNativeSeparators(path), file->errorString()));
        endVersionCheck();
        return nullptr;
    }
    return file;
}

void Updater::startDownloadRequest(const QUrl &url, const QString &version)
{
    if (!m_download.manager)
        m_download.manager = new QNetworkAccessManager(this);
    m_download.url = url;
    m_download.cancelled = false;
    m_download.outcome = DownloadState::Outcome::Running;
    m_download.writeError.clear();

    QNetworkRequest request = installerRequest(url);
    request.setTransferTimeout(kDownloadIdleTimeoutMs);
    QNetworkReply *reply = m_download.manager->get(request);
    reply->setReadBufferSize(kDownloadBufferBytes);
    m_download.reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, version] { downloadFinished(version); });
    connect(reply, &QNetworkReply::readyRead, this, &Updater::downloadReadyRead);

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
    connect(reply, &QNetworkReply::downloadProgress, dialog, &ProgressDialog::networkReplyProgress);
    connect(reply, &QNetworkReply::finished, this, &Updater::startUpdate);
    m_download.dialog = dialog;
    dialog->show();
}

void Updater::downloadReadyRead()
{
    if (!m_download.file || !m_download.file->isOpen() || !m_download.reply)
        return;
    const QByteArray data = m_download.reply->readAll();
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
    if (m_download.file && m_download.file->isOpen()) {
        m_download.installerPath = m_download.file->fileName();
        m_download.file->close();
        m_download.file.reset();
    }
    // A failed forced download has no way to close its dialog.
    if (m_download.dialog) {
        m_download.dialog->hide();
        m_download.dialog->deleteLater();
    }
    m_download.reply = nullptr;
    reply->deleteLater();
    m_download.outcome = DownloadState::Outcome::Ended;

    if (m_download.cancelled)
        return; // the partial file stays; the next attempt asks to overwrite it
    if (reply->error() != QNetworkReply::NoError) {
        QFile::remove(m_download.installerPath);
        if (!m_download.writeError.isEmpty())
            UpdateBoxes::tell(m_dialogParent, QMessageBox::Information, tr("错误"),
                              tr("无法保存到该文件 %1: %2.")
                                      .arg(QDir::toNativeSeparators(m_download.installerPath), m_download.writeError));
        return;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty()) {
        m_download.outcome = DownloadState::Outcome::Complete;
        return;
    }
    const QUrl next = m_download.url.resolved(target);
    if (!isWebUrl(next)
        || !UpdateBoxes::ask(m_dialogParent, tr("重定向"), tr("重定向到 %1 ？").arg(next.toString()),
                             QMessageBox::No)) {
        QFile::remove(m_download.installerPath);
        return;
    }
    std::unique_ptr<QFile> file = openFileForWrite(m_download.installerPath);
    if (!file)
        return;
    m_download.file = std::move(file);
    startDownloadRequest(next, strVersion);
    m_download.outcome = DownloadState::Outcome::Redirected;
}

void Updater::startUpdate()
{
    switch (m_download.outcome) {
    case DownloadState::Outcome::Redirected:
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
    ReplyLimit::apply(reply, kMaxSignatureBytes, kSignatureTimeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { checkInstallerSignature(reply); });
}

void Updater::checkInstallerSignature(QNetworkReply *reply)
{
    reply->deleteLater();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (reply->error() == QNetworkReply::NoError && !target.isEmpty()) {
        const QUrl next = reply->url().resolved(target);
        if (isWebUrl(next)
            && UpdateBoxes::ask(m_dialogParent, tr("重定向"), tr("重定向到 %1 ？").arg(next.toString()),
                                QMessageBox::No)) {
            fetchInstallerSignature(next);
            return;
        }
    }

    InstallerSignature::Result result = InstallerSignature::Result::MalformedSignature;
    if (reply->error() == QNetworkReply::NoError && target.isEmpty()
        && ReplyLimit::breachOf(reply) == ReplyLimit::Breach::None)
        result = InstallerSignature::verifyFile(m_download.installerPath, reply->readAll(),
                                                InstallerSignature::publisherKey());
    if (result != InstallerSignature::Result::Valid) {
        qWarning("the installer %s is not started: %s (signature %s: %s)", qPrintable(m_download.installerPath),
                 QMetaEnum::fromType<InstallerSignature::Result>().valueToKey(int(result)),
                 qPrintable(reply->url().toString()), qPrintable(reply->errorString()));
        UpdateBoxes::tell(m_dialogParent, QMessageBox::Warning, tr("错误"),
                          tr("无法验证下载的安装程序 %1 是否来自发布者，未启动安装。")
                                  .arg(QDir::toNativeSeparators(m_download.installerPath)));
        endVersionCheck();
        return;
    }

    const QFileInfo installer(m_download.installerPath);
    QFile::setPermissions(installer.filePath(), QFile::permissions(installer.filePath()) | QFileDevice::ExeOwner);
    InstallerLaunch::startWhenQuitting(installer.absoluteFilePath(), installer.absolutePath());
    endVersionCheck();
    emit quitToInstallRequested();
}
