#pragma once

#include "UpdateState.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

struct AppSettings;
class CheckTimer;
class QFile;
class SettingsWriter;
class QNetworkReply;
class QWidget;
struct VersionManifest;

// The version check and the installer download. Its owner starts a check and listens: the
// service's switches, a moved main page, cookies to clear and the quit that starts a verified
// installer come out as signals. It reads and changes the preference record settings (none: only
// the manifest's switches come out); what the manifest changes is stored through the writer (none:
// nothing is stored); boxes and the progress dialog are parented to dialogParent. What the quiet
// checks offer follows "updateMode": nothing, the question, or a download in the background
// that asks only once its installer is verified; a forced update and a manual check are
// the same in every mode.
class Updater : public QObject
{
    Q_OBJECT
public:
    Updater(AppSettings *settings, SettingsWriter *writer, QWidget *dialogParent, QObject *parent = nullptr);
    ~Updater() override;

    // Asks the service for its manifest unless a check (or its download) is under way; a quiet
    // check says nothing when the client is up to date or the service cannot be reached.
    void checkVersion(bool quiet);
    void handleNetworkRequestFinished(QNetworkReply *reply);

    // At start: the switches of the manifest read last (policy, stay time, interval, main page)
    // apply at once, before any check.
    void applyStoredManifest();
    // Starts the quiet checks: the first at once when no manifest was ever read, else after a
    // random moment, then one each interval (or later, when the service asks for rest).
    void startCheckSchedule();
    CheckTimer *checkTimer() const { return m_checkTimer; }

    // In the background: no progress dialog, no overwrite or redirect questions, and the
    // restart question once the installer is verified.
    void downloadNewVersion(const QString &updateUrl, const QString &version, bool background = false);
    void downloadReadyRead();
    void downloadFinished(QString strVersion);
    void cancelDownload();
    void startUpdate();

    // Removes the installers verified and started by an earlier run, which nothing needs
    // once the client runs again.
    static void removeLeftInstallers();
    // The private folder (0700, in the cache folder) where installers download and wait.
    static QString privateInstallerFolder();

    const VersionCheckState &checkState() const { return m_check; }
    const DownloadState &downloadState() const { return m_download; }

signals:
    // The manifest's "global" part: the notice policy, the notice stay time, the check interval.
    void serviceSwitchesRead(const VersionManifest &manifest);
    // The manifest moved the main page; the new address is stored already.
    void mainPageMoved(const QUrl &url);
    // The manifest asks for the cookies to be cleared once more; the clearing version is
    // stored already, and the main page is to be loaded again after the clearing.
    void cookieClearingRequested();
    // A verified installer starts as the client quits: the window is to quit now.
    void quitToInstallRequested();
    // A background download could not be made or verified; said once for that offer, without
    // a box.
    void quietUpdateFailed(const QString &title, const QString &text);

private:
    void applyVersionManifest(const VersionManifest &manifest);
    void applyMainPage(const VersionManifest &manifest);
    void applyCheckInterval(const VersionManifest &manifest);
    // A manifest that came whole: kept with its validators for the next start and check.
    void storeManifest(const QNetworkReply *reply, const QByteArray &body);
    bool inStagedShare(const VersionManifest &manifest);
    // Offers a newer version that is not forced; true when a download started.
    bool offerUpdate(const VersionManifest &manifest);
    // A question of automatic work holds no check back: the check is over while it waits.
    bool askRestartToInstall(const QString &version, bool quiet = false);
    bool askWithoutHoldingChecks(const QString &title, const QString &text, const QString &noText = QString());
    // Told in a box, or, for a background download, in the tray once for its offer.
    void reportDownloadFailure(QMessageBox::Icon icon, const QString &boxText, const QString &reason);
    void clearCookiesFor(const QString &clearingVersion);
    void endVersionCheck();
    void startDownloadRequest(const QUrl &url, const QString &version);
    void showProgressDialog(const QUrl &url, const QString &version);
    // After a break-off: asks for the rest (or, without a validator, all again); true when a
    // new request runs.
    bool resumesAfterBreakOff(QNetworkReply *reply, const QString &version);
    // The first data of a resumed request: the rest that was asked for, or the whole installer
    // again; false when it is neither and the request is stopped.
    bool takeRangeAnswer();
    static QByteArray validatorOf(const QNetworkReply *reply);
    bool followsRedirect(const QUrl &from, const QUrl &to);
    std::unique_ptr<QFile> openPrivateFile(const QString &name);
    void discardInstaller();
    void tellWriteFailure(const QString &path, const QString &error);
    void fetchInstallerSignature(const QUrl &url);
    void checkInstallerSignature(QNetworkReply *reply);

    AppSettings *m_settings;
    SettingsWriter *m_writer;
    QPointer<QWidget> m_dialogParent;
    CheckTimer *m_checkTimer;
    VersionCheckState m_check;
    DownloadState m_download;
};
