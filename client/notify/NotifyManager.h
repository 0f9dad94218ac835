#pragma once

#include "NoticePolicy.h"
#include "NotifyData.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class DesktopPopups;
class DoNotDisturb;
class JsChannel;
class NotifyWindow;

// The notice policy from the version manifest, the queue of notices that pop up, and the
// pop-ups on screen (slot 0 at the top).
class NotifyManager : public QObject
{
    Q_OBJECT
public:
    explicit NotifyManager(QObject *parent = nullptr);
    ~NotifyManager() override;

    // Replaces the policy (the stay time only when it has one); jsChannel is what the pop-ups
    // talk to.
    void setNoticePolicy(JsChannel *jsChannel, const NoticePolicy &policy);
    // The kind to pop up as; empty: show a balloon.
    std::optional<NoticeKind> choosePopupKind(int busicType, const QString &format) const;
    // Queues a copy and shows what is due.
    void addNotice(const NotifyData &data);
    // Only queues a copy; the next showNext takes it.
    void queueNotice(const NotifyData &data);
    // For notices from the page bridge, which may come in bursts. A notice pops up at once
    // unless more page messages wait behind it; then it waits with the others until the
    // page's messages are all handled, and they pop up one per pass of the event loop. The
    // pop-ups on screen are then those that addNotice one by one would leave, but none is
    // built that a later notice of the same burst would push out unseen.
    void postNotice(const NotifyData &data);

    // While the desktop's do-not-disturb is on, pop-up windows wait (the last maxVisible) and
    // come when it goes off; the desktop's notification server keeps its own rule.
    bool doNotDisturb() const;

    // The newest pop-up on screen takes the keyboard; false when there is none.
    bool focusNewest();

    void showNext();
    void relayoutPopups();
    QPoint popupPosition(int index) const;
    void onPopupDisappeared(NotifyWindow *popup);

    // Called when a pop-up opens a notice; the main window sets its bringToFront here.
    void setBringToFrontHandler(std::function<void()> handler);

    int maxVisible() const { return m_maxVisible; }
    int stayMs() const { return m_stayMs; }
    const QList<NotifyWindow *> &visiblePopups() const { return m_visible; }
    int pendingCount() const { return m_pending.size(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Pushes out the oldest pop-up when the slots are full, then opens one for data.
    void popUp(const NotifyData &data, NotifyWindow *disappearing = nullptr);
    // Destroys the pop-up in slot 0 without fading; the others slide up.
    void pushOutOldest(NotifyWindow *disappearing = nullptr);
    void openPopup(const NotifyData &data);
    // Shows the burst on, when no page messages wait.
    void showBurstStep();
    // All of the burst at once; it came before whatever calls this.
    void showBurst(NotifyWindow *disappearing = nullptr);
    void stopSlides(NotifyWindow *popup);
    bool isSliding(const NotifyWindow *popup) const;

    int m_maxVisible = 3;
    int m_stayMs = kDefaultPopupStayMs;
    JsChannel *m_jsChannel = nullptr;
    NoticePolicy m_policy;
    QQueue<NotifyData> m_pending;
    QList<NotifyWindow *> m_visible;
    QList<NotifyData> m_burst; // the last maxVisible posted and not shown yet, oldest first
    QTimer m_burstStep;
    std::function<void()> m_bringToFront;
    DesktopPopups *m_desktopPopups = nullptr; // only where pop-up windows cannot be placed
    DoNotDisturb *m_doNotDisturb;
    QList<NotifyData> m_waiting; // held back by do-not-disturb, oldest first
};
