#pragma once

#include "ServiceProbe.h"
#include "qcefview/QCefView.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class CrashNotice;

// Brings the window's views back after the engine lost its render process or the service could
// not be reached. One for all views: one render process serves them all, so a crash ends every
// view at once and counts once.
//
// A crash: every view shows a notice and loads its page again after a moment; from the third
// crash within a minute on the views wait for the user's "重新加载".
// The service unreachable: a view whose load of a service address failed asks the service
// itself (ServiceProbe); when it does not answer the view shows a page of ours with the reason,
// retries after a growing pause (15 s at most, at once when the network comes up), and loads the address in that page's
// place once the service answers. Our page is written into the engine's error page, so it takes no history entry of its
// own, and the service's page then takes the failed load's entry.
class PageRecovery : public QObject
{
    Q_OBJECT
public:
    explicit PageRecovery(QObject *parent = nullptr);
    ~PageRecovery() override;

    void watch(QCefView *view);
    // False while a view waits for the service.
    bool serviceReachable() const { return m_offline.isEmpty(); }

signals:
    void serviceReachableChanged(bool reachable);

private:
    void onTerminated(QCefView *view, QCefView::RenderProcessStatus status);
    void onLoadEnd(QCefView *view, bool ok);
    void onTitle(QCefView *view, const QString &title);
    void reloadDeadViews();
    void clearNotice(QCefView *view);
    void forget(QObject *view);

    void showOffline(QCefView *view, const QUrl &url);
    void probe();
    void onProbed(ServiceProbe::Reason reason, const QString &detail);
    void scheduleRetry();
    void retryNow();
    void updateOfflinePages(const QString &script);
    void setReachable(bool wasReachable);

    // Crashes
    QList<QDateTime> m_crashes;
    QList<QPointer<QCefView>> m_dead;
    QHash<QCefView *, QPointer<CrashNotice>> m_notices;
    QTimer m_reloadTimer;
    bool m_waitingForUser = false;

    // The service
    QHash<QCefView *, QUrl> m_suspects; // failed, not yet known why
    // Views that show our page, with the service address they failed to load.
    QHash<QCefView *, QUrl> m_offline;
    ServiceProbe *m_probe = nullptr;
    QTimer m_retryTimer;
    int m_retryStep = 0;
    ServiceProbe::Reason m_reason = ServiceProbe::Reason::Other;
};
