#pragma once

#include "NotifyData.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <optional>
#include <utility>

class DesktopNotifier;
class JsChannel;

// Pop-ups where a program cannot place its windows: each notice goes to the desktop's
// notification server, with the pop-up's answers as actions that reach the page as the
// buttons would. An invitation is urgent. The same notice again replaces the one shown.
class DesktopPopups : public QObject
{
    Q_OBJECT
public:
    explicit DesktopPopups(QObject *parent = nullptr);

    void setBringToFront(std::function<void()> handler) { m_bringToFront = std::move(handler); }
    void show(const NotifyData &notice, JsChannel *jsChannel, int stayMs);

private:
    void post(const NotifyData &notice, int stayMs, uint replacesId);
    void onAction(uint id, const QString &action);

    DesktopNotifier *m_notifier;
    JsChannel *m_jsChannel = nullptr;
    QHash<uint, NotifyData> m_shown; // by the server's id, until it closes
    // Notices on their way to the server, by notifyId: the newest version of each that came
    // meanwhile, which replaces it once the server has given it an id.
    QHash<QString, std::optional<std::pair<NotifyData, int>>> m_sending;
    std::function<void()> m_bringToFront;
};
