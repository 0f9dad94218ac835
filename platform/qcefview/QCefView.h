#pragma once

#include "QCefSetting.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPageLayout;
class QPrinter;
class QUrl;
#include <memory>

class QWebEnginePage;

// The answer to proxyLoginRequested(): given stays false to cancel the login.
struct QCefProxyLogin
{
    QString user;
    QString password;
    bool given = false;
};
class MediaCapture;
class QWebEngineView;
class ViewPage;

// A browser view: a Qt WebEngine view filling the widget, on a page of the context's
// profile (Qt's default profile when no QCefContext exists).
//
// Frame ids: Qt WebEngine does not expose frames, so signals always name the main
// frame, id 1. Browser ids are unique per view within the process.
class QCefView : public QWidget
{
    Q_OBJECT
public:
    // Values of the engine's window-open dispositions.
    enum CefWindowOpenDisposition {
        CEF_WOD_UNKNOWN = 0,
        CEF_WOD_CURRENT_TAB = 1,
        CEF_WOD_SINGLETON_TAB = 2,
        CEF_WOD_NEW_FOREGROUND_TAB = 3,
        CEF_WOD_NEW_BACKGROUND_TAB = 4,
        CEF_WOD_NEW_POPUP = 5,
        CEF_WOD_NEW_WINDOW = 6
    };

    // How the render process that served the view ended.
    enum RenderProcessStatus { NormalTermination = 0, AbnormalTermination = 1, Crashed = 2, Killed = 3 };
    Q_ENUM(RenderProcessStatus)
    // What started a navigation, as the engine tells it.
    enum NavigationKind {
        NavigationLinkClicked,
        NavigationTyped,
        NavigationFormSubmitted,
        NavigationBackForward,
        NavigationReload,
        NavigationRedirect,
        NavigationOther
    };
    // What a page may ask to use (Qt WebEngine's features, in its order).
    enum PermissionFeature {
        PermissionNotifications = 0,
        PermissionGeolocation,
        PermissionMicrophone,
        PermissionCamera,
        PermissionMicrophoneAndCamera,
        PermissionMouseLock,
        PermissionScreen,
        PermissionScreenWithAudio
    };
    Q_ENUM(PermissionFeature)

    // Starts loading url (nothing when empty). setting may be null for the shared one.
    QCefView(const QString &url, const QCefSetting *setting, QWidget *parent = nullptr);
    ~QCefView() override;

    // url is taken as it stands (a display form), not guessed from user input.
    void navigateToUrl(const QString &url);
    QString browserGetUrl() const;

    bool browserCanGoBack() const;
    bool browserCanGoForward() const;
    void browserGoBack();
    void browserGoForward();
    void browserReload();
    void browserStopLoad();

    // A step, not an absolute level: the zoom factor is multiplied by 1.2^level, so
    // 0.5 is one step in (about x1.095) and -0.5 one step out. The factor stays within
    // [0.25, 5.0], Qt WebEngine's range.
    void browserSetZoomLevel(double level);
    void browserResetZoomLevel();
    double zoomFactor() const;
    // Within [0.25, 5.0], Qt WebEngine's range.
    void setZoomFactor(double factor);

    // Opens (or raises) one developer-tools window for this view. Qt WebEngine cannot
    // inspect a given point, so x and y are not used.
    void browserShowDevTools(int x = 0, int y = 0);
    void browserCloseDevTools();
    bool isDevToolsOpen() const;

    // Whether the page shows an element full screen (it asked, and the view accepted).
    bool isPageFullScreen() const { return m_pageFullScreen; }
    // Makes the page leave full screen; fullscreenModeChanged(false) follows once the
    // engine has left it. Nothing when the page is not full screen.
    void exitFullScreen();

    // Removes every cookie of the view's profile. The store works asynchronously.
    bool deleteAllCookie();

    using QWidget::setFocus;
    // Keyboard focus into the page.
    void setFocus(Qt::FocusReason reason);

    // Answers a permissionRequested(); nothing when the request was answered or canceled.
    void answerPermission(qint64 requestId, bool granted);

    // What the view's page captures at the moment (its tracks still run).
    bool capturesScreen() const;
    bool capturesMicrophone() const;
    bool capturesCamera() const;
    // Ends the page's screen tracks, as the browser's own "stop sharing" does.
    void stopScreenCapture();

    QWebEnginePage *enginePage() const;
    void runJavaScript(const QString &script);

    // Shows a page of our own (self-contained HTML, no outside resources). It is a history
    // entry like any other: a later loadReplacingPage() takes its place.
    void showHtml(const QString &html);
    // Loads url in place of the current history entry, as the page's location.replace() does.
    void loadReplacingPage(const QUrl &url);
    // Downloads url as a link of the page would; the context's downloadRequested() follows.
    void startDownload(const QUrl &url);
    // Prints the page into a PDF file with its text and fonts; pdfPrintingFinished follows.
    void printToPdf(const QString &filePath, const QPageLayout &layout);
    // Prints the page on printer, which must live until done(ok) has been called.
    void print(QPrinter *printer, std::function<void(bool ok)> done);

    // Highlights the matches of text and moves to the next one (the previous one when
    // backward); asking again with the same text moves on. findTextFinished follows.
    // An empty text ends the search and clears the highlight.
    void findText(const QString &text, bool backward);
    void stopFinding();

protected:
    // Asked once the target of a pop-up is known: at its first navigation, or, for a
    // pop-up that never navigates (window.open('')), once its empty page has loaded, with
    // "about:blank". Return true to suppress the engine's pop-up window; onNewTab(targetUrl)
    // is then emitted. targetFrameName is always empty (Qt WebEngine does not tell it).
    // settings apply to the pop-up window's page.
    virtual bool onBeforePopup(qint64 frameId, const QString &targetUrl, const QString &targetFrameName,
                               CefWindowOpenDisposition targetDisposition, QCefSetting &settings,
                               bool &DisableJavascriptAccess);

    // Asked before each navigation of the view's own page (not of its pop-ups) starts, with
    // the address the page shows then. Return true to cancel the navigation.
    virtual bool onBeforeBrowse(const QUrl &targetUrl, const QUrl &currentUrl, NavigationKind kind, bool isMainFrame);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void titleChanged(const QString &title);
    void addressChanged(qint64 frameId, const QString &url);
    void faviconChanged(const QIcon &icon);
    // 0.0 .. 1.0
    void loadingProgressChanged(double progress);
    void fullscreenModeChanged(bool fullscreen);
    // Qt WebEngine does not report the HTTP status: httpStatusCode is 200 for a load
    // that succeeded and 0 for one that failed.
    void loadEnd(qint64 browserId, qint64 frameId, bool isMainFrame, int httpStatusCode);
    void loadingStateChanged(qint64 browserId, bool isLoading, bool canGoBack, bool canGoForward);
    void onNewTab(const QString &url);
    // A proxy asks the page's request for a login (the stored one is missing or refused).
    // Emitted while the request waits: a slot fills login in before it returns.
    void proxyLoginRequested(const QString &proxyHost, const QString &realm, QCefProxyLogin *login);
    // The render process ended (crashed, killed, out of memory): the view shows nothing until
    // it loads again. With one render process for all views every view reports the same end.
    void renderProcessTerminated(QCefView::RenderProcessStatus status, int exitCode);
    // The page asked to be printed (window.print()).
    void printRequested();
    void pdfPrintingFinished(const QString &filePath, bool ok);
    // activeMatch counts from 1; both are 0 when nothing matched.
    void findTextFinished(int activeMatch, int numberOfMatches);
    // A page of this view (or one of its pop-ups) asks to use feature for origin (scheme,
    // host, port). Every request must be answered with answerPermission(), at once or later;
    // a view that nobody listens to refuses, and one that goes away refuses what is left.
    void permissionRequested(qint64 requestId, const QUrl &origin, QCefView::PermissionFeature feature);
    // The page gave up asking (it went away or navigated); no answer is needed any more.
    void permissionRequestCanceled(qint64 requestId);
    // A capture of the page started or ended (capturesScreen() ... tell which).
    void mediaCaptureChanged();

private:
    ViewPage *createPage(const QCefSetting &setting, QObject *parent);
    QWebEnginePage *createPopupPage(int windowType);
    bool suppressPopup(const QString &targetUrl, CefWindowOpenDisposition disposition);
    void connectPage();
    void emitLoadingState();
    void loadAgainAfterCacheClearing();
    void watchPermissions(ViewPage *page);
    void requestPermission(QWebEnginePage *page, const QUrl &origin, int feature);
    void cancelPermission(QWebEnginePage *page, const QUrl &origin, int feature);

    struct PendingPermissions;

    const qint64 m_browserId;
    QCefSetting m_setting;
    QWebEngineView *m_view = nullptr;
    ViewPage *m_page = nullptr;
    MediaCapture *m_capture = nullptr;
    QPointer<QWidget> m_devTools;
    bool m_loading = false;
    bool m_pageFullScreen = false;
    QString m_initialUrl; // the constructor's address while its first load runs
    std::unique_ptr<PendingPermissions> m_permissions; // made at the first request
};
