// The version check: the manifest request, the switches it carries and the update offer.
#include "Updater.h"

#include "CheckTimer.h"
#include "ReplyLimit.h"
#include "UpdateBoxes.h"
#include "VersionManifest.h"
#include "core/AppSettings.h"
#include "core/ProxyLogin.h"
#include "core/ServiceOrigins.h"
#include "core/SettingsWriter.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr ReplyLimit::Bounds kManifestBounds {1024 * 1024, 20000, 20000};
// Larger manifests are read but not kept: the settings file is no place for them.
constexpr int kMaxStoredManifestBytes = 64 * 1024;
const QString kUpdateGroup = QStringLiteral("SoftwareUpdateSettings");

QUrl versionManifestUrl(const AppSettings *settings)
{
    const QString version = settings ? settings->version : tarvikVersion();
    return QUrl(serviceBaseUrl() + QStringLiteral("brv-client/updates/version.json?v=") + version
                + QStringLiteral("&t=") + tarvikPlatformKey());
}

// The manifest may move the main page, but only within the service's origins: the bridge
// trusts the main page's origin with the saved logins.
bool isAcceptedMainPage(const QString &text)
{
    // Strict parsing rejects a malformed address instead of repairing it, so the origin check
    // judges the text as it was sent.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && ServiceOrigins::isAcceptedMainPage(url);
}

// What a quiet check does with a newer version that is not forced ("updateMode"); a value the
// settings window does not offer asks, as a manual check does.
enum class QuietOffer { Nothing, Ask, Background };

QuietOffer quietOfferOf(const AppSettings &settings)
{
    switch (settings.updateMode) {
    case 0:
        return QuietOffer::Nothing;
    case 2:
        return QuietOffer::Background;
    default:
        return QuietOffer::Ask;
    }
}

// The service asks for rest, or cannot be reached: the quiet checks back off.
bool asksForRest(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 429 || status == 503)
        return true;
    if (status != 0)
        return false;
    // Network and proxy failures (Qt numbers them below 200); a check timed out by its own
    // limit is one too.
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        return ReplyLimit::breachOf(reply) == ReplyLimit::Breach::TimedOut;
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

} // namespace

Updater::Updater(AppSettings *settings, SettingsWriter *writer, QWidget *dialogParent, QObject *parent)
    : QObject(parent), m_settings(settings), m_writer(writer), m_dialogParent(dialogParent),
      m_checkTimer(new CheckTimer(this))
{
    connect(m_checkTimer, &CheckTimer::due, this, [this] { checkVersion(true); });
}

void Updater::applyStoredManifest()
{
    const AppSettings *settings = m_settings;
    if (!settings || settings->manifestBody.isEmpty())
        return;
    const std::optional<VersionManifest> manifest
            = VersionManifest::read(settings->manifestBody.toUtf8(), tarvikPlatformKey());
    if (!manifest)
        return;
    if (manifest->hasGlobal)
        emit serviceSwitchesRead(*manifest);
    applyCheckInterval(*manifest);
    if (manifest->hasVersion && manifest->hasPlatform)
        applyMainPage(*manifest);
}

void Updater::startCheckSchedule()
{
    const AppSettings *settings = m_settings;
    m_checkTimer->start(settings && !settings->manifestBody.isEmpty());
}

void Updater::checkVersion(bool quiet)
{
    if (m_check.inProgress || (!quiet && m_check.quietBoxesOpen > 0))
        return;
    if (!quiet) {
        // The user asks: an offer whose background download failed is tried again.
        m_download.failedVersion.clear();
        m_download.failedUrl.clear();
    }
    m_check.quiet = quiet;
    m_check.inProgress = true;
    m_checkTimer->schedule().checkStarted();
    m_checkTimer->rearm();

    auto *manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &Updater::handleNetworkRequestFinished);
    answerProxyLogins(manager);
    QNetworkRequest request(versionManifestUrl(m_settings));
    // Only what changed: with the last manifest kept, the service may answer 304 without a body.
    const AppSettings *settings = m_settings;
    if (settings && !settings->manifestBody.isEmpty()) {
        if (!settings->manifestETag.isEmpty())
            request.setRawHeader("If-None-Match", settings->manifestETag.toLatin1());
        if (!settings->manifestLastModified.isEmpty())
            request.setRawHeader("If-Modified-Since", settings->manifestLastModified.toLatin1());
    }
    QNetworkReply *reply = manager->get(request);
    ReplyLimit::apply(reply, kManifestBounds);
}

void Updater::endVersionCheck() { m_check.inProgress = false; }

void Updater::handleNetworkRequestFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    // The manager exists for this one request; its reply goes with it.
    if (reply->manager() && reply->manager()->parent() == this)
        reply->manager()->deleteLater();
    reply->deleteLater();

    const ReplyLimit::Breach breach = ReplyLimit::breachOf(reply);
    if (asksForRest(reply)) {
        m_checkTimer->schedule().checkRefused(
                retryAfterMs(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc()));
        m_checkTimer->rearm();
    } else if (reply->error() == QNetworkReply::NoError) {
        m_checkTimer->schedule().checkSucceeded();
        m_checkTimer->rearm();
    }
    if (breach == ReplyLimit::Breach::TooLarge) {
        endVersionCheck(); // handled like a body that is not JSON
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        if (!m_check.quiet) {
            const QString reason = breach == ReplyLimit::Breach::TimedOut ? tr("连接超时") : reply->errorString();
            UpdateBoxes::tell(m_dialogParent, QMessageBox::Warning, tr("版本检查失败"),
                              tr("失败原因:") + reason + tr("\n 请退出后重新打开或重新安装最新版客户端"));
        }
        endVersionCheck();
        return;
    }
    QByteArray body;
    const AppSettings *settings = m_settings;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 304) {
        // Not modified: the kept manifest, as if it had come again.
        if (settings)
            body = settings->manifestBody.toUtf8();
    } else {
        body = reply->readAll();
    }
    const std::optional<VersionManifest> manifest = VersionManifest::read(body, tarvikPlatformKey());
    if (!manifest) {
        endVersionCheck();
        return;
    }
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 304)
        storeManifest(reply, body);
    applyVersionManifest(*manifest);
}

void Updater::storeManifest(const QNetworkReply *reply, const QByteArray &body)
{
    AppSettings *settings = m_settings;
    if (!settings)
        return;
    const bool keep = body.size() <= kMaxStoredManifestBytes;
    const QString text = keep ? QString::fromUtf8(body) : QString();
    const QString etag = keep ? QString::fromLatin1(reply->rawHeader("ETag")) : QString();
    const QString lastModified = keep ? QString::fromLatin1(reply->rawHeader("Last-Modified")) : QString();
    if (text == settings->manifestBody && etag == settings->manifestETag
        && lastModified == settings->manifestLastModified)
        return;
    settings->manifestBody = text;
    settings->manifestETag = etag;
    settings->manifestLastModified = lastModified;
    if (m_writer)
        m_writer->saveSettingsGroup(kUpdateGroup, {{QStringLiteral("manifestBody"), text},
                                                   {QStringLiteral("manifestETag"), etag},
                                                   {QStringLiteral("manifestLastModified"), lastModified}});
}

void Updater::applyCheckInterval(const VersionManifest &manifest)
{
    if (!manifest.checkUpdateInterval)
        return;
    m_checkTimer->schedule().setIntervalSeconds(*manifest.checkUpdateInterval);
    m_checkTimer->rearm();
}

void Updater::applyMainPage(const VersionManifest &manifest)
{
    AppSettings *settings = m_settings;
    // An empty or absent main page leaves the stored one alone.
    if (!settings || manifest.mainPage.isEmpty() || manifest.mainPage == settings->defaultMainPage
        || !isAcceptedMainPage(manifest.mainPage))
        return;
    settings->defaultMainPage = manifest.mainPage;
    if (m_writer)
        m_writer->saveSetting(QStringLiteral("defaultMainPage"), QStringLiteral("OtherSettings"), manifest.mainPage);
    emit mainPageMoved(QUrl(manifest.mainPage));
}

// The installation's own number, made at its first staged offer and kept.
bool Updater::inStagedShare(const VersionManifest &manifest)
{
    AppSettings *settings = m_settings;
    if (manifest.rollout >= 1.0 || !settings)
        return true;
    if (settings->rolloutNumber < 0 || settings->rolloutNumber >= 1) {
        settings->rolloutNumber = QRandomGenerator::system()->generateDouble();
        if (m_writer)
            m_writer->saveSetting(QStringLiteral("rolloutNumber"), kUpdateGroup, settings->rolloutNumber);
    }
    return takesStagedOffer(manifest.rollout, settings->rolloutNumber, false);
}

void Updater::applyVersionManifest(const VersionManifest &manifest)
{
    AppSettings *settings = m_settings;
    if (manifest.hasGlobal) {
        emit serviceSwitchesRead(manifest);
        applyCheckInterval(manifest);
    }
    if (!manifest.hasVersion || !settings) {
        endVersionCheck();
        return;
    }

    if (manifest.hasCache && manifest.cacheClear == QLatin1String("true")
        && cookieClearingDue(manifest.cacheVer, settings->clearCacheVersion))
        clearCookiesFor(manifest.cacheVer);

    if (!manifest.hasPlatform) {
        endVersionCheck();
        return;
    }

    applyMainPage(manifest);

    switch (compareVersions(manifest.latestVersion, settings->version)) {
    case VersionOffer::None:
        break;
    case VersionOffer::Malformed:
        if (!m_check.quiet)
            UpdateBoxes::tell(m_dialogParent, QMessageBox::Warning, tr("检查版本"), tr("获取版本信息出错"));
        break;
    case VersionOffer::UpToDate:
        if (!m_check.quiet)
            UpdateBoxes::tell(m_dialogParent, QMessageBox::Information, tr("检查版本"),
                              tr("当前版本 ") + settings->version + tr(" 已经是最新版本！"));
        break;
    case VersionOffer::Newer:
        m_check.forcedUpdate = manifest.updateFlag == QLatin1String("force");
        if (m_check.forcedUpdate) {
            downloadNewVersion(manifest.updateUrl, manifest.latestVersion); // the check goes on
            return;
        }
        if (offerUpdate(manifest))
            return; // the check goes on with the download
        break;
    }
    endVersionCheck();
}

bool Updater::offerUpdate(const VersionManifest &manifest)
{
    const QString &version = manifest.latestVersion;
    if (version == m_download.readyVersion) {
        // Verified already, and started at the next quit: only a manual check asks again.
        if (!m_check.quiet && askRestartToInstall(version))
            emit quitToInstallRequested();
        return false;
    }
    if (!m_check.quiet) {
        if (!UpdateBoxes::ask(m_dialogParent, tr("升级提醒"), tr("发现新版本 ") + version + tr(" ，是否下载升级？"),
                              QMessageBox::Yes))
            return false;
        downloadNewVersion(manifest.updateUrl, version);
        return true;
    }

    const QuietOffer offer = quietOfferOf(*m_settings);
    // A staged update reaches its share of the fleet first; a manual check is always offered
    // what there is.
    if (offer == QuietOffer::Nothing || !inStagedShare(manifest))
        return false;
    if (m_check.quietBoxesOpen > 0)
        return false; // the box that is open asks already
    // A version whose background download was stopped is asked about instead.
    if (offer == QuietOffer::Background && version != m_download.askedVersion) {
        if (version == m_download.failedVersion && manifest.updateUrl == m_download.failedUrl)
            return false; // failed once, and said so
        m_download.failedVersion.clear();
        m_download.failedUrl.clear();
        downloadNewVersion(manifest.updateUrl, version, true);
        return true;
    }
    endVersionCheck();
    const QPointer<Updater> alive(this);
    const bool yes = askWithoutHoldingChecks(tr("升级提醒"), tr("发现新版本 ") + version + tr(" ，是否下载升级？"));
    // A check that ran meanwhile may have started a download of its own.
    if (alive && yes && !m_check.inProgress) {
        m_check.inProgress = true;
        downloadNewVersion(manifest.updateUrl, version);
    }
    return true;
}

bool Updater::askRestartToInstall(const QString &version, bool quiet)
{
    const QString title = tr("升级提醒");
    const QString text = tr("新版本 %1 已下载，是否现在重启升级？").arg(version);
    if (quiet)
        return askWithoutHoldingChecks(title, text, tr("稍后"));
    return UpdateBoxes::ask(m_dialogParent, title, text, QMessageBox::Yes, tr("稍后"));
}

bool Updater::askWithoutHoldingChecks(const QString &title, const QString &text, const QString &noText)
{
    const QPointer<Updater> alive(this);
    ++m_check.quietBoxesOpen;
    const bool yes = UpdateBoxes::ask(m_dialogParent, title, text, QMessageBox::Yes, noText);
    if (!alive)
        return false;
    --m_check.quietBoxesOpen;
    return yes;
}

void Updater::clearCookiesFor(const QString &clearingVersion)
{
    m_settings->clearCacheVersion = clearingVersion;
    if (m_writer)
        m_writer->saveSetting(QStringLiteral("clearCacheVersion"), QStringLiteral("OtherSettings"), clearingVersion);
    emit cookieClearingRequested();
}
