#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// The version check's state, kept by the main window; the installer download reads it.
struct VersionCheckState
{
    bool quiet = true; // started automatically: no up-to-date or failure messages
    bool inProgress = false; // a check, or the download it started, is under way
    bool forcedUpdate = false; // the last offered update is forced
    // Boxes that automatic work opened and that wait for the user; they hold no check back,
    // but a manual check waits for them.
    int quietBoxesOpen = 0;
};

// The installer download's state, kept by the main window beside the check state.
struct DownloadState
{
    // How the last request ended, for startUpdate, which runs after downloadFinished. Redirected
    // and Resumed go on with a new request, which ends in its own startUpdate.
    enum class Outcome { None, Running, Complete, Redirected, Resumed, Ended };

    QNetworkAccessManager *manager = nullptr; // a child of the main window
    QUrl url; // of the running request
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QFile> file; // the private download, open while data arrives
    bool cancelled = false;
    QString installerPath; // the private download: verified there, and started from there
    QString fileName; // the installer's name, as offered
    QString targetPath; // the copy for the user in the download folder, made once verified
    Outcome outcome = Outcome::None;
    QString writeError; // why the file could not take the data
    QPointer<QWidget> dialog; // the progress dialog of the running request
    // Downloaded without the progress dialog and without questions: redirects to another
    // host stop it, and an existing copy keeps its name (the copy takes the next free one).
    bool background = false;
    int redirects = 0; // followed without a question, in this download
    QString version; // of the running download
    // A transfer that breaks off goes on where it stopped, when the server names what it sends
    // (an ETag, else Last-Modified: the If-Range of the next request), else starts again.
    QByteArray validator;
    qint64 resumeFrom = 0; // the first byte the running request asks for
    bool rangeChecked = false; // the running request's answer was taken as a range or as a whole
    int resumes = 0;
    QElapsedTimer started; // of the whole download, resumes included
    QString askedVersion; // stopped in the background: the quiet checks ask about it instead
    QString readyVersion; // verified, and waiting for the next quit
    QString offerUrl; // "update-url" of the running download, as offered
    // The offer whose background download failed: not fetched again until the manifest offers
    // another one or the user checks.
    QString failedVersion;
    QString failedUrl;
};
