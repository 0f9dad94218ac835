#include "NotifyManager.h"

#include "DesktopPopups.h"
#include "DoNotDisturb.h"
#include "NoticeLog.h"
#include "NoticeMessage.h"
#include "NotifyWindow.h"
#include "PopupGeometry.h"
#include "PopupSurface.h"
#include "bridge/PageInbox.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
constexpr int kSlideMs = 300;
constexpr int kRefillDelayMs = 300;
} // namespace

NotifyManager::NotifyManager(QObject *parent) : QObject(parent), m_doNotDisturb(new DoNotDisturb(this))
{
    connect(m_doNotDisturb, &DoNotDisturb::changed, this, [this](bool on) {
        while (!on && !m_waiting.isEmpty())
            popUp(m_waiting.takeFirst());
    });
    if (popupSurface() == PopupSurface::DesktopNotification)
        m_desktopPopups = new DesktopPopups(this);
    m_burstStep.setSingleShot(true);
    m_burstStep.setInterval(0);
    connect(&m_burstStep, &QTimer::timeout, this, &NotifyManager::showBurstStep);
    // In a pass of its own, after the one that handled the last messages.
    connect(&pageInbox(), &PageInbox::drained, &m_burstStep, [this] {
        if (!m_burst.isEmpty() && !m_burstStep.isActive())
            m_burstStep.start();
    });
}

NotifyManager::~NotifyManager() { qDeleteAll(m_visible); }

void NotifyManager::setNoticePolicy(JsChannel *jsChannel, const NoticePolicy &policy)
{
    m_jsChannel = jsChannel;
    m_policy = policy;
    if (policy.stayMs)
        m_stayMs = *policy.stayMs;
}

std::optional<NoticeKind> NotifyManager::choosePopupKind(int busicType, const QString &format) const
{
    if (!m_policy.popupBusicTypes.contains(busicType))
        return std::nullopt;
    // Only task (2) and schedule (6) notices pop up.
    if (busicType != 2 && busicType != 6)
        return std::nullopt;

    const QString probe = QString::number(busicType) + QLatin1Char('-') + format;
    for (auto it = m_policy.popupKeys.cbegin(); it != m_policy.popupKeys.cend(); ++it) {
        const QString &key = it.key();
        const bool matches
                = key.endsWith(QLatin1Char('*')) ? probe.startsWith(key.left(key.size() - 1)) : probe.startsWith(key);
        if (matches)
            return it.value();
    }
    return std::nullopt;
}

void NotifyManager::addNotice(const NotifyData &data)
{
    queueNotice(data);
    showNext();
}

void NotifyManager::queueNotice(const NotifyData &data)
{
    showBurst(); // those came first
    m_pending.enqueue(data);
}

void NotifyManager::postNotice(const NotifyData &data)
{
    if (int(data.kind) < 0)
        return; // showNext would drop it
    if (m_burst.isEmpty() && !pageInbox().hasWaiting()) {
        popUp(data);
        return;
    }
    m_burst.append(data);
    if (m_burst.size() > m_maxVisible)
        m_burst.removeFirst(); // it would be pushed out before it was drawn
    if (!m_burstStep.isActive())
        m_burstStep.start();
}

void NotifyManager::showBurstStep()
{
    // While page messages wait the burst goes on; the inbox says when it is over.
    if (m_burst.isEmpty() || pageInbox().hasWaiting())
        return;
    // A piece per pass of the event loop, as each takes a few milliseconds: room first, then
    // the pop-up.
    if (m_visible.size() == m_maxVisible)
        pushOutOldest();
    else
        openPopup(m_burst.takeFirst());
    if (!m_burst.isEmpty())
        m_burstStep.start();
}

void NotifyManager::showBurst(NotifyWindow *disappearing)
{
    while (!m_burst.isEmpty())
        popUp(m_burst.takeFirst(), disappearing);
}

void NotifyManager::setBringToFrontHandler(std::function<void()> handler)
{
    m_bringToFront = std::move(handler);
    if (m_desktopPopups)
        m_desktopPopups->setBringToFront(m_bringToFront);
}

void NotifyManager::showNext()
{
    showBurst();
    if (m_visible.size() > m_maxVisible || m_pending.isEmpty())
        return;
    const NotifyData data = m_pending.dequeue();
    if (int(data.kind) >= 0)
        popUp(data);
}

void NotifyManager::popUp(const NotifyData &data, NotifyWindow *disappearing)
{
    if (m_visible.size() == m_maxVisible)
        pushOutOldest(disappearing);
    openPopup(data);
}

void NotifyManager::pushOutOldest(NotifyWindow *disappearing)
{
    // It goes at once. It is never on its own call stack here unless it is the one
    // disappearing: pop-ups only call back through disappear.
    NotifyWindow *oldest = m_visible.takeFirst();
    stopSlides(oldest);
    if (oldest == disappearing) {
        // Inside its own signal: it may not be deleted before the signal returns.
        oldest->hide();
        oldest->deleteLater();
    } else {
        delete oldest;
    }
    relayoutPopups();
}

void NotifyManager::openPopup(const NotifyData &data)
{
    // A fallback stands for a notice that found no notification server.
    if (m_desktopPopups && data.kind != NoticeKind::Fallback) {
        // The notification server keeps its own slots.
        m_desktopPopups->show(data, m_jsChannel, m_stayMs);
        return;
    }
    if (m_doNotDisturb->isOn()) {
        logNotice("pop-up-waits", {{QStringLiteral("notifyId"), data.notifyId}});
        m_waiting.append(data);
        if (m_waiting.size() > m_maxVisible)
            m_waiting.removeFirst(); // it would be pushed out as soon as it came
        return;
    }
    auto *popup = new NotifyWindow(m_jsChannel, m_stayMs, data.kind, nullptr);
    popup->setTitle(data.title);
    popup->setContent(data.content);
    popup->setBusicId(data.busicId);
    popup->setStartTime(data.startTime);
    popup->setEndTime(data.endTime);
    popup->setRawMsg(data.rawMsg);
    popup->setNotifyId(data.notifyId);
    popup->setBringToFront(m_bringToFront);
    popup->setOpen(data.open);
    popup->setFixedSize(PopupGeometry::kWindowSize);

    m_visible.append(popup);
    popup->move(popupPosition(m_visible.size() - 1));
    popup->installEventFilter(this);
    popup->showNotice();
    connect(popup, &NotifyWindow::disappear, this, [this, popup] { onPopupDisappeared(popup); });
}

bool NotifyManager::doNotDisturb() const { return m_doNotDisturb->isOn(); }

bool NotifyManager::focusNewest()
{
    showBurst(); // the newest may still wait in a burst
    if (m_visible.isEmpty())
        return false;
    m_visible.constLast()->takeFocus();
    return true;
}

void NotifyManager::relayoutPopups()
{
    for (NotifyWindow *popup : qAsConst(m_visible)) {
        stopSlides(popup);
        auto *slide = new QPropertyAnimation(popup, "pos", this);
        slide->setDuration(kSlideMs);
        slide->setEasingCurve(QEasingCurve::Linear);
        slide->setStartValue(popup->pos());
        slide->setEndValue(popupPosition(m_visible.indexOf(popup)));
        connect(slide, &QPropertyAnimation::finished, slide, &QObject::deleteLater);
        slide->start();
    }
}

QPoint NotifyManager::popupPosition(int index) const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    using namespace PopupGeometry;
    return QPoint(area.right() - kLeftOfRight, area.top() + kFirstSlotTop + index * kSlotPitch);
}

void NotifyManager::onPopupDisappeared(NotifyWindow *popup)
{
    if (!m_burst.isEmpty() && m_visible.contains(popup)) {
        // The burst came before the end of this fade-out; shown one by one it might have
        // pushed this pop-up out already, and then there is nothing to refill.
        showBurst(popup);
        if (!m_visible.contains(popup))
            return;
    }
    m_visible.removeAll(popup);
    relayoutPopups();
    if (m_visible.size() == m_maxVisible - 1)
        QTimer::singleShot(kRefillDelayMs, this, &NotifyManager::showNext);
    else
        showNext();
    stopSlides(popup);
    // We are inside the pop-up's own signal.
    popup->deleteLater();
}

bool NotifyManager::eventFilter(QObject *watched, QEvent *event)
{
    // The window manager places a window when it maps it, where it was asked to be at show
    // time; a slide that began before that (a burst pushes the oldest out at once) would end
    // there, on top of the next slot. A pop-up that stands still is put back into its slot.
    if (event->type() == QEvent::Move) {
        auto *popup = static_cast<NotifyWindow *>(watched);
        const int index = m_visible.indexOf(popup);
        if (index >= 0 && !isSliding(popup) && popup->pos() != popupPosition(index))
            popup->move(popupPosition(index));
    }
    return QObject::eventFilter(watched, event);
}

bool NotifyManager::isSliding(const NotifyWindow *popup) const
{
    const auto slides = findChildren<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(slides.cbegin(), slides.cend(), [popup](const QPropertyAnimation *slide) {
        return slide->targetObject() == popup && slide->state() == QAbstractAnimation::Running;
    });
}

void NotifyManager::stopSlides(NotifyWindow *popup)
{
    // A slide whose target dies stops without finishing and would never be deleted. Deleted
    // here and now: a burst of notices handled in one event-loop pass would otherwise pile
    // up stopped slides that every later search walks through.
    const auto slides = findChildren<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation *slide : slides) {
        if (slide->targetObject() == popup) {
            slide->stop();
            delete slide;
        }
    }
}
