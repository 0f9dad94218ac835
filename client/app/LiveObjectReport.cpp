/*
 * A repeating timer counts live objects by walking Qt's widget and object trees, so the counted
 * classes need no bookkeeping of their own.
 */
#include "LiveObjectReport.h"

#include "Browser.h"
#include "bridge/CWebChannel.h"
#include "bridge/WebSocketTransport.h"
#include "notify/NotifyWindow.h"
#include "session/PageSession.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QTimer>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcLive, "tarvik.live", QtWarningMsg)

namespace {

void reportLiveObjects()
{
    int popups = 0;
    // Hidden top-level widgets are listed too, so a pop-up counts until it is destroyed.
    for (QWidget *widget : QApplication::topLevelWidgets())
        popups += qobject_cast<NotifyWindow *>(widget) != nullptr;
    int transports = 0, sockets = 0;
    // The main window is null before start-up publishes it and after shutdown clears it; both
    // socket counts then stay 0.
    if (MainWindow *window = mainWindow(); window && window->session()->webChannel()) {
        const QList<QWebSocket *> live = window->session()->webChannel()->liveSockets();
        sockets = live.size();
        for (QWebSocket *socket : live)
            transports += socket->findChildren<WebSocketTransport *>().size();
    }
    qCInfo(lcLive, "live: pop-ups %d, transports %d, websockets %d", popups, transports, sockets);
}

} // namespace

void startLiveObjectReport(QObject *context)
{
    // Checked once: enabling the category later starts no timer.
    if (!lcLive().isInfoEnabled())
        return;
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, &reportLiveObjects);
    timer->start(10000);
}
