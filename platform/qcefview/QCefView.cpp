/*
 * Wraps one Qt WebEngine page in a widget and translates between the engine's callbacks and the
 * view's own signals and hooks. The constructor makes the page, installs the navigation policy and
 * wires the signals; later calls go to the page, and its results come back through the connections
 * of connectPage(). Permission requests stay parked under an id until answerPermission(), a
 * cancellation by the engine or the destructor settles them. Pop-up pages come from the same
 * createPage(), and a PopupRequest decides about their window by way of onBeforePopup(). m_loading
 * and m_initialUrl link the load signals with navigateToUrl() and the reload after a cache
 * clearing.
 */
#include "QCefView.h"

#include "EngineProfile.h"
#include "EngineWindow.h"
#include "MediaCapture.h"
#include "PopupRequest.h"
#include "QCefContext.h"
#include "ViewPage.h"

#include <QAtomicInteger>
#include <QAuthenticator>
#include <QChildEvent>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPageLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineFindTextResult>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cmath>

namespace {

// Frame id given to addressChanged(), loadEnd() and onBeforePopup(). Their sources here name no
// frame, so one fixed value stands for the main frame.
const qint64 kMainFrameId = 1;
// One zoom level multiplies the factor by this: two levels up from 1.0 give 1.44.
const double kZoomBase = 1.2;
// Qt WebEngine takes zoom factors from 0.25 to 5.0 only, so both setters clamp to these bounds
// first.
const double kMinZoomFactor = 0.25;
const double kMaxZoomFactor = 5.0;

// The switch has no default, so a compiler can warn when Qt adds a navigation type; an unlisted
// value still ends as NavigationOther.
QCefView::NavigationKind navigationKind(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return QCefView::NavigationLinkClicked;
    case QWebEnginePage::NavigationTypeTyped:
        return QCefView::NavigationTyped;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return QCefView::NavigationFormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return QCefView::NavigationBackForward;
    case QWebEnginePage::NavigationTypeReload:
        return QCefView::NavigationReload;
    case QWebEnginePage::NavigationTypeRedirect:
        return QCefView::NavigationRedirect;
    case QWebEnginePage::NavigationTypeOther:
        break;
    }
    return QCefView::NavigationOther;
}

// Increments before returning, so the first view gets 1 and 0 is never the first id. The atomic
// counter is shared by all views of the process.
qint64 nextBrowserId()
{
    static QAtomicInteger<qint64> last(0);
    return ++last;
}

} // namespace

// The permission questions still open, by the id given out with permissionRequested(). Made on the
// first request, so a view whose pages never ask has none.
struct QCefView::PendingPermissions
{
    struct Request
    {
        // Becomes null when the page is destroyed before the answer, as a pop-up closed in the
        // meantime; the answer is then dropped.
        QPointer<QWebEnginePage> page;
        QUrl origin;
        QWebEnginePage::Feature feature = QWebEnginePage::Notifications;
    };
    QHash<qint64, Request> requests;
    // Only grows, so a late answer to a settled request cannot hit a newer one.
    qint64 lastId = 0;
};

// The settings are copied, so the caller's object may change or go away; a null pointer takes the
// shared default's values as they are now.
QCefView::QCefView(const QString &url, const QCefSetting *setting, QWidget *parent)
    : QWidget(parent), m_browserId(nextBrowserId()), m_setting(setting ? *setting : *QCefSetting::defaultProfile())
{
    m_view = new QWebEngineView(this);
    // The page must be set before anything asks the view for one, or Qt makes a page of
    // the default profile.
    m_page = createPage(m_setting, m_view);
    m_view->setPage(m_page);
    m_capture = new MediaCapture(m_page);
    connect(m_capture, &MediaCapture::changed, this, &QCefView::mediaCaptureChanged);
    // Pop-up pages get no policy: they are not this view's page.
    m_page->setNavigationPolicy([this](const QUrl &target, QWebEnginePage::NavigationType type, bool isMainFrame) {
        // The two results have opposite senses: onBeforeBrowse() returns true to stop a
        // navigation, the policy returns true to let it go on.
        return !onBeforeBrowse(target, m_page->url(), navigationKind(type), isMainFrame);
    });
    // The engine's input widget is a child of the view, made when the page first renders.
    m_view->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    connectPage();
    if (QCefContext *context = QCefContext::instance())
        connect(context, &QCefContext::httpCacheCleared, this, &QCefView::loadAgainAfterCacheClearing);
    if (!url.isEmpty()) {
        // Kept until the first load finishes or navigateToUrl() is called, whichever comes first.
        m_initialUrl = url;
        m_page->load(QUrl(url));
    }
}

QCefView::~QCefView()
{
    // The tools window was built without a parent, so it would not go with the view's children.
    delete m_devTools;
    // The pages outlive this body (children go after it): whatever they still wait for is
    // refused, so no page script waits for ever.
    if (m_permissions) {
        for (const PendingPermissions::Request &request : qAsConst(m_permissions->requests))
            if (request.page)
                request.page->setFeaturePermission(request.origin, request.feature,
                                                   QWebEnginePage::PermissionDeniedByUser);
    }
}

// Makes the view's own page and its pop-ups' pages alike, so a pop-up of a pop-up also asks this
// view. With a null parent the caller has to see to ownership; PopupRequest adopts the page in its
// constructor.
ViewPage *QCefView::createPage(const QCefSetting &setting, QObject *parent)
{
    auto *page = new ViewPage(EngineProfile::active(), parent);
    setting.applyTo(page->settings());
    QPointer<QCefView> self(this);
    // The factory holds a guarded pointer because a pop-up page moved into its own window can
    // outlive this view. It then returns null and no further window is made.
    page->setWindowFactory([self](QWebEnginePage::WebWindowType type) -> QWebEnginePage * {
        return self ? self->createPopupPage(type) : nullptr;
    });
    watchPermissions(page);
    return page;
}

void QCefView::watchPermissions(ViewPage *page)
{
    // A pop-up page may outlive the view that made it: it refuses by itself then.
    QPointer<QCefView> self(this);
    // The page, not the view, is the context object: with the view there, the connection would end
    // with it and nobody would refuse the request.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [self, page](const QUrl &origin, QWebEnginePage::Feature feature) {
                if (self)
                    self->requestPermission(page, origin, feature);
                else
                    page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page, &QWebEnginePage::featurePermissionRequestCanceled, page,
            [self, page](const QUrl &origin, QWebEnginePage::Feature feature) {
                if (self)
                    self->cancelPermission(page, origin, feature);
            });
}

// Refuses at once or parks the request and announces it. The number is cast to PermissionFeature
// unchanged, so that enum must agree with the engine's Feature value for value.
void QCefView::requestPermission(QWebEnginePage *page, const QUrl &origin, int feature)
{
    const auto engineFeature = QWebEnginePage::Feature(feature);
    const bool known = feature >= PermissionNotifications && feature <= PermissionScreenWithAudio;
    // Without a receiver no answer could ever come, and the page's script would go on waiting.
    if (!known || !isSignalConnected(QMetaMethod::fromSignal(&QCefView::permissionRequested))) {
        page->setFeaturePermission(origin, engineFeature, QWebEnginePage::PermissionDeniedByUser);
        return;
    }
    if (!m_permissions)
        m_permissions = std::make_unique<PendingPermissions>();
    const qint64 id = ++m_permissions->lastId;
    // Stored before the signal: a directly connected receiver may call answerPermission() from
    // inside it, and the entry must be there by then.
    m_permissions->requests.insert(id, {page, origin, engineFeature});
    emit permissionRequested(id, origin, PermissionFeature(feature));
}

void QCefView::cancelPermission(QWebEnginePage *page, const QUrl &origin, int feature)
{
    if (!m_permissions)
        return;
    // The ids are collected and announced after the loop, since a receiver may call back into the
    // view and change the hash under the iterator. Several requests with the same page, origin and
    // feature all go.
    QList<qint64> canceled;
    for (auto it = m_permissions->requests.begin(); it != m_permissions->requests.end();) {
        if (it->page == page && it->origin == origin && it->feature == feature) {
            canceled.append(it.key());
            it = m_permissions->requests.erase(it);
        } else {
            ++it;
        }
    }
    for (qint64 id : qAsConst(canceled))
        emit permissionRequestCanceled(id);
}

void QCefView::answerPermission(qint64 requestId, bool granted)
{
    if (!m_permissions)
        return;
    // take() removes the entry, so an id is answered once. An unknown, cancelled or already
    // answered id yields a default Request, whose null page makes the rest do nothing.
    const PendingPermissions::Request request = m_permissions->requests.take(requestId);
    if (request.page)
        request.page->setFeaturePermission(request.origin, request.feature,
                                           granted ? QWebEnginePage::PermissionGrantedByUser
                                                   : QWebEnginePage::PermissionDeniedByUser);
    // Capture is defined by exclusion: a granted microphone request starts the watching, a granted
    // geolocation request does not.
    const bool capture = request.feature != QWebEnginePage::Notifications
                         && request.feature != QWebEnginePage::Geolocation
                         && request.feature != QWebEnginePage::MouseLock;
    // m_capture was built for this view's page, so a grant to a pop-up page does not start it.
    if (granted && capture && request.page == m_page)
        m_capture->watch();
}

bool QCefView::capturesScreen() const { return m_capture->state().screen; }
bool QCefView::capturesMicrophone() const { return m_capture->state().microphone; }
bool QCefView::capturesCamera() const { return m_capture->state().camera; }
void QCefView::stopScreenCapture() { m_capture->stopScreen(); }

// The engine needs a page at once, while the target is known only later; the request bridges the
// gap. The window type is known only here, so the decider captures the disposition now. The
// request is a child of the view and goes with it, which is why the decider can hold a plain this.
QWebEnginePage *QCefView::createPopupPage(int windowType)
{
    const auto disposition = popupDisposition(QWebEnginePage::WebWindowType(windowType));
    auto *request = new PopupRequest(
            createPage(m_setting, nullptr),
            [this, disposition](const QUrl &target) { return suppressPopup(target.toString(), disposition); }, this);
    return request->page();
}

bool QCefView::suppressPopup(const QString &targetUrl, CefWindowOpenDisposition disposition)
{
    // The hook gets a copy, so what it changes does not reach this view's own settings.
    QCefSetting settings = m_setting;
    bool disableJavascriptAccess = false;
    if (!onBeforePopup(kMainFrameId, targetUrl, QString(), disposition, settings, disableJavascriptAccess))
        return false;
    // A suppressed pop-up gets no window from the engine; this signal passes its target on to
    // whoever wants to open it elsewhere.
    emit onNewTab(targetUrl);
    return true;
}

// Returning false lets the pop-up have its own window; true suppresses it and leads to onNewTab().
bool QCefView::onBeforePopup(qint64 frameId, const QString &targetUrl, const QString &targetFrameName,
                             CefWindowOpenDisposition targetDisposition, QCefSetting &settings,
                             bool &DisableJavascriptAccess)
{
    Q_UNUSED(frameId)
    Q_UNUSED(targetUrl)
    Q_UNUSED(targetFrameName)
    Q_UNUSED(targetDisposition)
    Q_UNUSED(settings)
    Q_UNUSED(DisableJavascriptAccess)
    return false;
}

// Returning false lets the navigation proceed.
bool QCefView::onBeforeBrowse(const QUrl &targetUrl, const QUrl &currentUrl, NavigationKind kind, bool isMainFrame)
{
    Q_UNUSED(targetUrl)
    Q_UNUSED(currentUrl)
    Q_UNUSED(kind)
    Q_UNUSED(isMainFrame)
    return false;
}

bool QCefView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == m_view) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            // The child may still be under construction when this event arrives, so only
            // isWidgetType() is asked, which holds from the QWidget constructor on. Mouse events
            // go to this child, not to m_view, hence the filter on it too.
            if (child->isWidgetType())
                child->installEventFilter(this);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // The mouse's back and forward buttons step through the history, as in a browser;
        // the page gets neither their press nor their release.
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        if (button != Qt::BackButton && button != Qt::ForwardButton)
            break;
        // Only the press steps, so press and release together make one step.
        if (event->type() == QEvent::MouseButtonPress) {
            if (button == Qt::BackButton)
                browserGoBack();
            else
                browserGoForward();
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void QCefView::connectPage()
{
    connect(m_page, &QWebEnginePage::titleChanged, this, &QCefView::titleChanged);
    connect(m_page, &QWebEnginePage::iconChanged, this, &QCefView::faviconChanged);
    // The history can change without a load, as on a jump to a fragment, so the back and forward
    // state is sent again with each new address.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        emit addressChanged(kMainFrameId, url.toString());
        emitLoadingState();
    });
    // The engine counts from 0 to 100, the signal from 0.0 to 1.0: 45 becomes 0.45.
    connect(m_page, &QWebEnginePage::loadProgress, this,
            [this](int percent) { emit loadingProgressChanged(percent / 100.0); });
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_loading = true;
        emitLoadingState();
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_loading = false;
        // From now on navigateToUrl() with the constructor's address is a real request and loads
        // again.
        m_initialUrl.clear();
        emitLoadingState();
        // The engine reports only success or failure: 200 stands for a finished load and 0 for a
        // failed one, not for the server's own status.
        emit loadEnd(m_browserId, kMainFrameId, true, ok ? 200 : 0);
    });
    connect(m_page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        // Remembered for exitFullScreen(), which acts only while the page itself is in full
        // screen.
        m_pageFullScreen = request.toggleOn();
        emit fullscreenModeChanged(request.toggleOn());
    });
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &, QAuthenticator *authenticator, const QString &proxyHost) {
                // Lives on this stack frame and is read right after the signal, so a receiver must
                // be directly connected and fill it before returning.
                QCefProxyLogin login;
                emit proxyLoginRequested(proxyHost, authenticator->realm(), &login);
                if (login.given) {
                    authenticator->setUser(login.user);
                    authenticator->setPassword(login.password);
                } else {
                    *authenticator = QAuthenticator(); // a null one cancels the request
                }
            });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                // Cast by number, so RenderProcessStatus must keep the order of the engine's enum.
                emit renderProcessTerminated(RenderProcessStatus(status), exitCode);
            });
    connect(m_page, &QWebEnginePage::printRequested, this, &QCefView::printRequested);
    connect(m_page, &QWebEnginePage::pdfPrintingFinished, this, &QCefView::pdfPrintingFinished);
    connect(m_page, &QWebEnginePage::findTextFinished, this, [this](const QWebEngineFindTextResult &result) {
        emit findTextFinished(result.activeMatch(), result.numberOfMatches());
    });
}

// During a load url() can still name the previous page, so requestedUrl() is loaded instead. A
// view that has loaded nothing is left alone.
void QCefView::loadAgainAfterCacheClearing()
{
    // The engine has cut the page's connections: a navigation under way would never finish
    // and the page's sockets are gone.
    if (m_loading && m_page->requestedUrl().isValid())
        m_page->load(m_page->requestedUrl());
    else if (!m_page->url().isEmpty())
        m_page->triggerAction(QWebEnginePage::Reload);
}

// Reads m_loading and the history at the time of the call, so handlers must set m_loading first.
void QCefView::emitLoadingState()
{
    emit loadingStateChanged(m_browserId, m_loading, browserCanGoBack(), browserCanGoForward());
}

void QCefView::navigateToUrl(const QString &url)
{
    // Asked for the address the view is still loading for its constructor (the usual
    // start-up): keep that load instead of starting the same one again.
    const bool sameAsInitial = !m_initialUrl.isEmpty() && url == m_initialUrl;
    // Cleared in either case, so only one call is held back: for a view built with address A, the
    // first navigateToUrl(A) keeps the running load and a second one loads A again.
    m_initialUrl.clear();
    if (!sameAsInitial)
        m_page->load(QUrl(url));
}

QString QCefView::browserGetUrl() const { return m_page->url().toString(); }

bool QCefView::browserCanGoBack() const { return m_page->history()->canGoBack(); }

bool QCefView::browserCanGoForward() const { return m_page->history()->canGoForward(); }

void QCefView::browserGoBack() { m_page->triggerAction(QWebEnginePage::Back); }

void QCefView::browserGoForward() { m_page->triggerAction(QWebEnginePage::Forward); }

void QCefView::browserReload() { m_page->triggerAction(QWebEnginePage::Reload); }

void QCefView::browserStopLoad() { m_page->triggerAction(QWebEnginePage::Stop); }

// The level is a step relative to the present factor, not an absolute one: from 1.0, level 1 gives
// 1.2 and level -1 about 0.83, while level 10 would give about 6.19 and is cut to 5.0.
void QCefView::browserSetZoomLevel(double level)
{
    const double factor = m_page->zoomFactor() * std::pow(kZoomBase, level);
    m_page->setZoomFactor(qBound(kMinZoomFactor, factor, kMaxZoomFactor));
}

void QCefView::browserResetZoomLevel() { m_page->setZoomFactor(1.0); }

double QCefView::zoomFactor() const { return m_page->zoomFactor(); }

void QCefView::setZoomFactor(double factor) { m_page->setZoomFactor(qBound(kMinZoomFactor, factor, kMaxZoomFactor)); }

void QCefView::browserShowDevTools(int x, int y)
{
    Q_UNUSED(x)
    Q_UNUSED(y)
    if (!m_devTools) {
        // Made once and reused; later calls only bring the window forward. The tools page shares
        // the inspected page's profile.
        auto *devToolsPage = new QWebEnginePage(m_page->profile());
        m_devTools = new EngineWindow(devToolsPage);
        m_page->setDevToolsPage(devToolsPage);
    }
    m_devTools->show();
    m_devTools->raise();
    m_devTools->activateWindow();
}

void QCefView::browserCloseDevTools()
{
    if (!m_devTools)
        return;
    // Detached before the window is deleted, so the inspected page does not keep pointing to a
    // tools page that is going away.
    m_page->setDevToolsPage(nullptr);
    delete m_devTools;
}

// A window that exists but is hidden counts as closed; browserShowDevTools() shows it again.
bool QCefView::isDevToolsOpen() const { return m_devTools && m_devTools->isVisible(); }

void QCefView::exitFullScreen()
{
    if (m_pageFullScreen)
        m_page->triggerAction(QWebEnginePage::ExitFullScreen);
}

bool QCefView::deleteAllCookie()
{
    // Clears the cookies of the whole profile, so other views on it lose theirs too. The engine
    // works in the background: true means requested, not finished.
    m_page->profile()->cookieStore()->deleteAllCookies();
    return true;
}

void QCefView::setFocus(Qt::FocusReason reason) { m_view->setFocus(reason); }

QWebEnginePage *QCefView::enginePage() const { return m_page; }

void QCefView::runJavaScript(const QString &script) { m_page->runJavaScript(script); }

void QCefView::startDownload(const QUrl &url) { m_page->download(url); }

void QCefView::showHtml(const QString &html) { m_page->setHtml(html); }

void QCefView::loadReplacingPage(const QUrl &url)
{
    // The engine offers no replacing load of its own; the page's location.replace() does it.
    // The address travels as a JSON string, so no text of it can become script.
    const QByteArray target
            = QJsonDocument(QJsonArray {url.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact);
    // QJsonDocument takes an array at its top level, not a bare string, so the address is wrapped
    // in one and picked out with [0]: about:blank gives location.replace(["about:blank"][0]);
    m_page->runJavaScript(QStringLiteral("location.replace(%1[0]);").arg(QString::fromUtf8(target)));
}
void QCefView::printToPdf(const QString &filePath, const QPageLayout &layout) { m_page->printToPdf(filePath, layout); }

void QCefView::print(QPrinter *printer, std::function<void(bool)> done)
{
    // Printing runs in the background, so the printer must stay alive until the callback. An empty
    // done is allowed; calling it unchecked would throw.
    m_page->print(printer, [done = std::move(done)](bool ok) {
        if (done)
            done(ok);
    });
}

// Returns before there is a result; the match numbers arrive through findTextFinished().
void QCefView::findText(const QString &text, bool backward)
{
    m_page->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

// Searching for an empty text ends the search and removes the highlighting.
void QCefView::stopFinding() { m_page->findText(QString()); }
