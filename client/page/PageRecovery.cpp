#include "PageRecovery.h"

#include "NetworkWatch.h"
#include "core/ServiceOrigins.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMetaEnum>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Lets the notice be read before the page comes back, and lets every view report the crash.
const int kCrashReloadDelayMs = 1000;
const int kCrashWindowSecs = 60;
const int kAutomaticCrashes = 2; // the third crash within the window waits for the user
const int kProbeTimeoutMs = 5000;
// Capped low: a service that comes back is found within seconds, not a minute.
const int kRetryPausesSecs[] = {3, 6, 12, 15};

// The title of our page says what it does. Only its "立即重试" sets the last one: that is how
// the click reaches us.
const char *const kWaitingTitle = QT_TRANSLATE_NOOP("PageRecovery", "塔维克 - 未连接到服务");
const char *const kConnectingTitle = QT_TRANSLATE_NOOP("PageRecovery", "塔维克 - 正在连接服务…");
const char *const kRetryAskedTitle = QT_TRANSLATE_NOOP("PageRecovery", "塔维克 - 正在重新连接服务…");

QString text(const char *source) { return QCoreApplication::translate("PageRecovery", source); }

QString jsString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString offlinePageHtml(const QUrl &url, const QString &reason, int seconds)
{
    // One arg() call: what it puts in is not scanned for further markers.
    static const char page[] = R"(<!DOCTYPE html>
<html lang="%1"><head><meta charset="utf-8"><title>%2</title>
<style>
body{margin:0;font-family:sans-serif;background:#f5f7fa;color:#333}
main{max-width:520px;margin:12vh auto;padding:32px;background:#fff;border:1px solid #dde3ea;border-radius:8px}
h1{font-size:20px;margin:0 0 16px}
p{line-height:1.6;margin:8px 0}
.address{color:#888;font-size:13px;word-break:break-all}
button{margin-top:16px;padding:6px 20px;font-size:15px;border:1px solid #2dabf9;background:#2dabf9;color:#fff;border-radius:4px;cursor:pointer}
</style></head><body><main>
<h1>%3</h1>
<p id="reason">%4</p>
<p class="address">%5</p>
<p id="wait"></p>
<button id="retry" type="button">%6</button>
</main><script>
(function () {
  var left = %7;
  var texts = %8;
  var wait = document.getElementById('wait');
  function show() { wait.textContent = left > 0 ? texts.retryBefore + left + texts.retryAfter : texts.connecting; }
  window.tarvikOffline = {
    wait: function (seconds, reason) {
      left = seconds;
      document.getElementById('reason').textContent = reason;
      document.title = texts.waitingTitle;
      show();
    },
    connecting: function () { left = 0; document.title = texts.connectingTitle; show(); }
  };
  function retry() { left = 0; document.title = texts.retryAskedTitle; show(); }
  setInterval(function () { if (left > 0) { left--; show(); } }, 1000);
  document.getElementById('retry').addEventListener('click', retry);
  show();
})();
</script></body></html>)";
    const QString retryIn = QCoreApplication::translate("PageRecovery", "%1 秒后自动重试…");
    const int secondsAt = retryIn.indexOf(QLatin1String("%1"));
    const QJsonObject texts {
            {QStringLiteral("waitingTitle"), text(kWaitingTitle)},
            {QStringLiteral("connectingTitle"), text(kConnectingTitle)},
            {QStringLiteral("retryAskedTitle"), text(kRetryAskedTitle)},
            {QStringLiteral("retryBefore"), secondsAt < 0 ? retryIn : retryIn.left(secondsAt)},
            {QStringLiteral("retryAfter"), secondsAt < 0 ? QString() : retryIn.mid(secondsAt + 2)},
            {QStringLiteral("connecting"), QCoreApplication::translate("PageRecovery", "正在连接服务…")}};
    return QString::fromUtf8(page).arg(
            //: The language code of the page that says the service cannot be reached.
            QCoreApplication::translate("PageRecovery", "zh-CN"), text(kWaitingTitle).toHtmlEscaped(),
            QCoreApplication::translate("PageRecovery", "无法连接到塔维克服务").toHtmlEscaped(), reason.toHtmlEscaped(),
            url.toDisplayString().toHtmlEscaped(),
            QCoreApplication::translate("PageRecovery", "立即重试").toHtmlEscaped(), QString::number(seconds),
            QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact)));
}

} // namespace

// Covers a view whose render process is gone: the view itself shows nothing then, and a page of
// ours would need the render process that keeps dying.
class CrashNotice : public QFrame
{
public:
    CrashNotice(QWidget *view, std::function<void()> reload) : QFrame(view)
    {
        setObjectName(QStringLiteral("pageCrashNotice"));
        setAutoFillBackground(true);
        setStyleSheet(QStringLiteral("#pageCrashNotice{background:#f5f7fa}"
                                     "QLabel{font-size:16px;color:#333}"));
        auto *layout = new QVBoxLayout(this);
        layout->addStretch();
        m_text = new QLabel(this);
        m_text->setAlignment(Qt::AlignCenter);
        m_text->setWordWrap(true);
        layout->addWidget(m_text);
        m_button = new QPushButton(QCoreApplication::translate("PageRecovery", "重新加载"), this);
        m_button->setObjectName(QStringLiteral("pageCrashReload"));
        connect(m_button, &QPushButton::clicked, this, std::move(reload));
        layout->addWidget(m_button, 0, Qt::AlignCenter);
        layout->addStretch();
        view->installEventFilter(this);
        setGeometry(view->rect());
        setWaiting(false);
        show();
        raise();
    }

    void setWaiting(bool waiting)
    {
        m_text->setText(waiting ? QCoreApplication::translate(
                                "PageRecovery", "页面多次崩溃，已暂停自动重新加载。\n请点击“重新加载”再试一次。")
                                : QCoreApplication::translate("PageRecovery", "页面已崩溃，正在重新加载…"));
        m_button->setVisible(waiting);
        if (waiting)
            m_button->setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QFrame::eventFilter(watched, event);
    }

private:
    QLabel *m_text = nullptr;
    QPushButton *m_button = nullptr;
};

PageRecovery::PageRecovery(QObject *parent) : QObject(parent)
{
    m_reloadTimer.setSingleShot(true);
    connect(&m_reloadTimer, &QTimer::timeout, this, &PageRecovery::reloadDeadViews);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &PageRecovery::retryNow);
    // The network coming back is the likeliest moment for the service to answer again.
    connect(new NetworkWatch(this), &NetworkWatch::cameUp, this, [this] {
        if (!m_offline.isEmpty() && (!m_probe || !m_probe->isRunning())) {
            m_retryStep = 0;
            retryNow();
        }
    });
}

PageRecovery::~PageRecovery() = default;

void PageRecovery::watch(QCefView *view)
{
    connect(view, &QCefView::renderProcessTerminated, this,
            [this, view](QCefView::RenderProcessStatus status, int) { onTerminated(view, status); });
    connect(view, &QCefView::loadEnd, this, [this, view](qint64, qint64, bool isMainFrame, int httpStatusCode) {
        if (isMainFrame)
            onLoadEnd(view, httpStatusCode != 0);
    });
    connect(view, &QCefView::titleChanged, this, [this, view](const QString &title) { onTitle(view, title); });
    connect(view, &QObject::destroyed, this, &PageRecovery::forget);
}

void PageRecovery::forget(QObject *object)
{
    auto *view = static_cast<QCefView *>(object);
    const bool wasReachable = serviceReachable();
    m_notices.remove(view);
    m_suspects.remove(view);
    m_offline.remove(view);
    m_dead.removeAll(nullptr);
    setReachable(wasReachable);
}

// --- A dead render process

void PageRecovery::onTerminated(QCefView *view, QCefView::RenderProcessStatus status)
{
    // A normal end comes with the views going away.
    if (status == QCefView::NormalTermination)
        return;
    m_suspects.remove(view);
    // A load under way (our reload) would end in the engine's error page, which starts a
    // render process of its own: the view waits for our next reload instead.
    view->browserStopLoad();
    if (!m_dead.contains(view))
        m_dead.append(view);
    // Views that report while the reload is pending, or while the user is asked, died in the
    // same crash.
    if (!m_reloadTimer.isActive() && !m_waitingForUser) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        while (!m_crashes.isEmpty() && m_crashes.first().secsTo(now) >= kCrashWindowSecs)
            m_crashes.removeFirst();
        m_crashes.append(now);
        if (m_crashes.size() > kAutomaticCrashes)
            m_waitingForUser = true;
        else
            m_reloadTimer.start(kCrashReloadDelayMs);
        // Views that still wait for the last reload show the new state too.
        for (const QPointer<CrashNotice> &notice : qAsConst(m_notices))
            if (notice)
                notice->setWaiting(m_waitingForUser);
    }
    QPointer<CrashNotice> &notice = m_notices[view];
    if (!notice)
        notice = new CrashNotice(view, [this] { reloadDeadViews(); });
    notice->setWaiting(m_waitingForUser);
}

void PageRecovery::reloadDeadViews()
{
    m_reloadTimer.stop();
    m_waitingForUser = false;
    const QList<QPointer<QCefView>> dead = m_dead;
    m_dead.clear();
    for (const QPointer<CrashNotice> &notice : qAsConst(m_notices))
        if (notice)
            notice->setWaiting(false);
    // The notice stays until the page has loaded again: the render process may die on the way.
    for (const QPointer<QCefView> &view : dead)
        if (view)
            view->browserReload();
}

void PageRecovery::clearNotice(QCefView *view)
{
    if (QPointer<CrashNotice> notice = m_notices.take(view))
        notice->deleteLater();
    m_dead.removeAll(view);
    if (m_dead.isEmpty())
        m_waitingForUser = false;
}

// --- The service unreachable

void PageRecovery::onLoadEnd(QCefView *view, bool ok)
{
    // The end of a load that the crash cut short: the view is reloaded with the others.
    if (m_dead.contains(view))
        return;
    clearNotice(view);
    const QUrl url(view->browserGetUrl());
    if (ok || !ServiceOrigins::contains(url)) {
        // Our page lives in the failed load's history entry: a load that ended well there, or
        // one that went elsewhere, has replaced it.
        const bool wasReachable = serviceReachable();
        m_suspects.remove(view);
        m_offline.remove(view);
        setReachable(wasReachable);
        return;
    }
    // A load of the service failed (for a view that shows our page: its own reload).
    m_suspects.insert(view, url);
    if (!m_probe || !m_probe->isRunning())
        probe();
}

void PageRecovery::onTitle(QCefView *view, const QString &title)
{
    if (!m_offline.contains(view) || title != text(kRetryAskedTitle))
        return;
    if (!m_probe || !m_probe->isRunning())
        retryNow();
}

void PageRecovery::probe()
{
    QUrl url;
    if (!m_suspects.isEmpty())
        url = m_suspects.constBegin().value();
    else if (!m_offline.isEmpty())
        url = m_offline.constBegin().value();
    if (url.isEmpty())
        return;
    if (!m_probe) {
        m_probe = new ServiceProbe(this);
        connect(m_probe, &ServiceProbe::finished, this, &PageRecovery::onProbed);
    }
    m_probe->probe(url, kProbeTimeoutMs);
}

void PageRecovery::onProbed(ServiceProbe::Reason reason, const QString &detail)
{
    const bool wasReachable = serviceReachable();
    const QHash<QCefView *, QUrl> suspects = m_suspects;
    m_suspects.clear();
    if (reason == ServiceProbe::Reason::Answered) {
        // The service is there: a suspect failed for another reason (a stopped load, a page
        // that went away) and keeps what the engine shows. Pages of ours give way to the service.
        m_retryStep = 0;
        m_retryTimer.stop();
        const QHash<QCefView *, QUrl> offline = m_offline;
        m_offline.clear();
        for (auto it = offline.constBegin(); it != offline.constEnd(); ++it)
            it.key()->loadReplacingPage(it.value());
        setReachable(wasReachable);
        return;
    }
    qInfo("service not reachable (%s): %s", QMetaEnum::fromType<ServiceProbe::Reason>().valueToKey(int(reason)),
          qPrintable(detail));
    m_reason = reason;
    // A view that showed our page and failed again shows the engine's error page by now.
    for (auto it = suspects.constBegin(); it != suspects.constEnd(); ++it)
        showOffline(it.key(), it.value());
    scheduleRetry();
    setReachable(wasReachable);
}

void PageRecovery::showOffline(QCefView *view, const QUrl &url)
{
    const int seconds = m_retryTimer.isActive() ? qMax(1, (m_retryTimer.remainingTime() + 999) / 1000)
                                                : kRetryPausesSecs[m_retryStep];
    m_offline.insert(view, url);
    // Written over the engine's error page of the failed load, in its history entry: a page
    // loaded on its own would be one more entry, left behind once the service is back.
    view->runJavaScript(QStringLiteral("document.open();document.write(%1);document.close();")
                                .arg(jsString(offlinePageHtml(url, ServiceProbe::describe(m_reason), seconds))));
}

void PageRecovery::scheduleRetry()
{
    const int last = int(sizeof(kRetryPausesSecs) / sizeof(kRetryPausesSecs[0])) - 1;
    const int seconds = kRetryPausesSecs[qMin(m_retryStep, last)];
    m_retryStep = qMin(m_retryStep + 1, last);
    m_retryTimer.start(seconds * 1000);
    updateOfflinePages(QStringLiteral("window.tarvikOffline && tarvikOffline.wait(%1, %2);")
                               .arg(seconds)
                               .arg(jsString(ServiceProbe::describe(m_reason))));
}

void PageRecovery::retryNow()
{
    m_retryTimer.stop();
    if (m_offline.isEmpty())
        return;
    updateOfflinePages(QStringLiteral("window.tarvikOffline && tarvikOffline.connecting();"));
    probe();
}

void PageRecovery::updateOfflinePages(const QString &script)
{
    for (auto it = m_offline.constBegin(); it != m_offline.constEnd(); ++it)
        it.key()->runJavaScript(script);
}

void PageRecovery::setReachable(bool wasReachable)
{
    if (serviceReachable() != wasReachable)
        emit serviceReachableChanged(serviceReachable());
}
