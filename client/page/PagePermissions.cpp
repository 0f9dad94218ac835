#include "PagePermissions.h"

#include "core/ServiceOrigins.h"
#include "notify/NoticeCenter.h"
#include "permissions/PermissionLog.h"
#include "qcefview/QCefContext.h"
#include "qcefview/QCefNotification.h"
#include "qcefview/QCefView.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

PageFeature pageFeature(int feature)
{
    switch (feature) {
    case QCefView::PermissionNotifications:
        return PageFeature::Notifications;
    case QCefView::PermissionMicrophone:
        return PageFeature::Microphone;
    case QCefView::PermissionCamera:
        return PageFeature::Camera;
    case QCefView::PermissionMicrophoneAndCamera:
        return PageFeature::MicrophoneAndCamera;
    case QCefView::PermissionScreen:
        return PageFeature::Screen;
    case QCefView::PermissionScreenWithAudio:
        return PageFeature::ScreenWithAudio;
    default:
        return PageFeature::Other;
    }
}

QJsonObject fieldsOf(const QUrl &origin, PageFeature feature)
{
    return {{QStringLiteral("origin"), origin.toString()},
            {QStringLiteral("feature"), QLatin1String(SitePermissions::featureName(feature))}};
}

// Escape and the window's close button leave the question without an answer, where the
// message box would take them for its 拒绝: nothing is kept and the next request asks again.
class UnansweredClose : public QObject
{
public:
    explicit UnansweredClose(QMessageBox *box) : QObject(box), m_box(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_box)
            return false;
        const bool escape = event->type() == QEvent::KeyPress
                            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
                            && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier;
        if (!escape && event->type() != QEvent::Close)
            return false;
        m_box->done(QMessageBox::Cancel);
        return true;
    }

private:
    QMessageBox *m_box;
};

} // namespace

PagePermissions::PagePermissions(QWidget *window, NoticeCenter *notices)
    : QObject(window), m_window(window), m_notices(notices)
{ }

PagePermissions::~PagePermissions()
{
    // The views refuse what is left when they go; these may outlive the window's teardown.
    for (const Question &question : qAsConst(m_questions))
        for (const Waiter &waiter : question.waiters)
            if (waiter.view)
                waiter.view->answerPermission(waiter.requestId, false);
}

void PagePermissions::request(QCefView *view, qint64 requestId, const QUrl &origin, int engineFeature)
{
    const PageFeature feature = pageFeature(engineFeature);
    const SitePermissions::Decision decision = SitePermissions::decide(origin, feature);
    if (decision != SitePermissions::Decision::Ask) {
        const bool granted = decision == SitePermissions::Decision::Grant;
        if (granted && feature == PageFeature::Notifications && !m_presenterSet && QCefContext::instance()) {
            // Only a granted page can show one, so the presenter comes with the first grant.
            m_presenterSet = true;
            QCefContext::instance()->setNotificationPresenter(
                    [self = QPointer<PagePermissions>(this)](std::unique_ptr<QCefNotification> notification) {
                        if (self)
                            self->present(std::move(notification));
                    });
        }
        QJsonObject fields = fieldsOf(origin, feature);
        fields.insert(QStringLiteral("granted"), granted);
        logPermission("decided", fields);
        view->answerPermission(requestId, granted);
        return;
    }
    // The same question from another page of the site waits for the one answer.
    for (Question &question : m_questions) {
        if (question.origin == origin && question.feature == feature) {
            question.waiters.append({view, requestId});
            return;
        }
    }
    m_questions.append({origin, feature, {{view, requestId}}});
    if (!m_box)
        askNext();
}

void PagePermissions::cancel(QCefView *view, qint64 requestId)
{
    for (int i = 0; i < m_questions.size(); ++i) {
        QList<Waiter> &waiters = m_questions[i].waiters;
        for (int w = 0; w < waiters.size(); ++w)
            if (waiters.at(w).view == view && waiters.at(w).requestId == requestId)
                waiters.removeAt(w--);
        if (!waiters.isEmpty())
            continue;
        if (i == 0 && m_box) {
            // Nobody waits for the answer any more: the question goes without one.
            m_box->done(QMessageBox::Cancel);
            return;
        }
        m_questions.removeAt(i--);
    }
}

void PagePermissions::askNext()
{
    while (!m_questions.isEmpty()) {
        const Question &next = m_questions.first();
        const SitePermissions::Decision decision = SitePermissions::decide(next.origin, next.feature);
        if (decision == SitePermissions::Decision::Ask)
            break;
        // An answer given meanwhile (or cleared settings) decides it.
        answer(m_questions.takeFirst(), decision == SitePermissions::Decision::Grant);
    }
    if (m_questions.isEmpty())
        return;

    const Question &question = m_questions.first();
    const QString text = SitePermissions::question(question.origin, question.feature);
    auto *box = new QMessageBox(QMessageBox::Question, tr("网站权限"), text, QMessageBox::NoButton, m_window);
    QPushButton *allow = box->addButton(tr("允许"), QMessageBox::AcceptRole);
    QPushButton *deny = box->addButton(tr("拒绝"), QMessageBox::RejectRole);
    box->setDefaultButton(deny);
    new UnansweredClose(box);
    m_box = box;
    QJsonObject fields = fieldsOf(question.origin, question.feature);
    fields.insert(QStringLiteral("text"), text);
    logPermission("asked", fields);

    connect(box, &QMessageBox::finished, this, [this, box, allow, deny] {
        box->deleteLater();
        m_box = nullptr;
        if (m_questions.isEmpty())
            return;
        const Question done = m_questions.takeFirst();
        QAbstractButton *clicked = box->clickedButton();
        const bool granted = clicked == allow;
        // Only a choice is kept (the screen's not even that); a question that went unanswered
        // asks again next time.
        if (clicked == allow || clicked == deny)
            SitePermissions::remember(done.origin, done.feature, granted);
        answer(done, granted);
        askNext();
    });
    box->open();
}

void PagePermissions::answer(const Question &question, bool granted)
{
    QJsonObject fields = fieldsOf(question.origin, question.feature);
    fields.insert(QStringLiteral("granted"), granted);
    logPermission("answered", fields);
    for (const Waiter &waiter : question.waiters)
        if (waiter.view)
            waiter.view->answerPermission(waiter.requestId, granted);
}

void PagePermissions::present(std::unique_ptr<QCefNotification> notification)
{
    // The service's origins alone are granted notifications; the main page may have moved since.
    if (!notification || !ServiceOrigins::contains(notification->origin()) || !m_notices)
        return;
    // The balloon shows one notice at a time: the one it replaces is closed for its page.
    if (m_shownNotification) {
        m_shownNotification->closeByUser();
        m_shownNotification->deleteLater();
    }
    QCefNotification *shown = notification.release();
    shown->setParent(this);
    m_shownNotification = shown;
    connect(shown, &QCefNotification::closedByPage, shown, &QObject::deleteLater);
    m_notices->showWebNotification(shown->title(), shown->message(), [shown = QPointer<QCefNotification>(shown)] {
        if (shown)
            shown->clicked();
    });
    shown->shown();
}
