/*
 * Delays a piece of work until a view's load end or a time-out, through a small object that
 * deletes itself after the first of the two.
 */
#include "AfterFirstLoad.h"

#include "qcefview/QCefView.h"

#include <QPointer>
#include <QTimer>

namespace {

// Owned by the context; whichever comes first, the load end or the time-out, runs the work
// and ends the waiting.
class FirstLoadWait : public QObject
{
public:
    FirstLoadWait(QCefView *view, QObject *context, std::function<void()> work, int fallbackMs)
        : QObject(context), m_work(std::move(work))
    {
        if (view)
            connect(view, &QCefView::loadEnd, this, &FirstLoadWait::run);
        m_fallback.setSingleShot(true);
        connect(&m_fallback, &QTimer::timeout, this, &FirstLoadWait::run);
        // Without a view the time is 0: the work still runs from the event loop, not inside the
        // caller.
        m_fallback.start(view ? fallbackMs : 0);
    }

private:
    void run()
    {
        // An empty m_work means the work was already taken; a second signal can arrive before the
        // deferred deletion.
        if (!m_work)
            return;
        m_fallback.stop();
        // The local copy keeps the function alive even if the work destroys the context and this
        // object with it.
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        deleteLater();
        work();
    }

    std::function<void()> m_work;
    QTimer m_fallback;
};

} // namespace

void runAfterFirstLoad(QCefView *view, QObject *context, std::function<void()> work, int fallbackMs)
{
    if (!work)
        return;
    new FirstLoadWait(view, context, std::move(work), fallbackMs);
}
