/*
 * Sends notices to the desktop's notification server over the session bus and turns the server's
 * signals back into Qt signals. A plain notice gets one default action and goes through the
 * general post, whose call is asynchronous: the id the server answers with arrives later and is
 * kept in m_open. A signal from the server counts when its id is found there, which drops those
 * about other programs' notices.
 */
#include "DesktopNotifier.h"

#include "NoticeLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString &kInterface = kService;
// Servers that never report a close must not make the list grow without end.
constexpr int kRememberedIds = 50;
} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) { }

void DesktopNotifier::notify(const QString &summary, const QString &body, int msecs, std::function<void()> undelivered)
{
    DesktopNotice notice;
    notice.summary = summary;
    notice.body = body;
    notice.actions = QStringList {QStringLiteral("default"), tr("查看")};
    notice.msecs = msecs;
    post(notice, [undelivered = std::move(undelivered)](uint id) {
        if (id == 0 && undelivered)
            undelivered();
    });
}

// Without a bus, done(0) runs inside this call; otherwise done runs later from the event loop,
// with the server's id or 0. A caller has to finish its own bookkeeping before calling.
void DesktopNotifier::post(const DesktopNotice &notice, std::function<void(uint)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logNotice("desktop-failed", {{QStringLiteral("error"), QStringLiteral("no session bus")}});
        emit failed(QStringLiteral("no session bus"));
        if (done)
            done(0);
        return;
    }
    // Subscribed before the first notice goes out, so that its click or close is not missed.
    if (!m_listening) {
        m_listening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(onActionInvoked(uint, QString)))
                      && bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                     SLOT(onClosed(uint, uint)));
    }

    // The server expects these eight arguments in this order and with these types; a replacesId of
    // 0 makes a new notice, a timeout of -1 leaves the time to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The body may be read as markup; the page's texts are plain.
    call << QCoreApplication::applicationName() << notice.replacesId << notice.icon << notice.summary
         << notice.body.toHtmlEscaped() << notice.actions << notice.hints << notice.msecs;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QString summary = notice.summary;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, done = std::move(done)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    logNotice("desktop-failed", {{QStringLiteral("error"), reply.error().message()}});
                    emit failed(reply.error().message());
                    if (done)
                        done(0);
                    return;
                }
                const uint id = reply.value();
                m_open.removeAll(id); // a replaced one keeps its id
                m_open.append(id);
                // The 51st id pushes out the oldest; a later click on that notice is then ignored.
                if (m_open.size() > kRememberedIds)
                    m_open.removeFirst();
                logNotice("desktop", {{QStringLiteral("title"), summary}, {QStringLiteral("id"), qint64(id)}});
                if (done)
                    done(id);
                emit delivered(id);
            });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (!m_open.contains(id))
        return; // another program's
    // Clicking the notice itself emits both clicked and actionInvoked.
    if (action == QLatin1String("default"))
        emit clicked();
    emit actionInvoked(id, action);
}

void DesktopNotifier::onClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    if (m_open.removeAll(id))
        emit closed(id);
}
