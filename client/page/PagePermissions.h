#pragma once

#include "permissions/SitePermissions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class NoticeCenter;
class QCefNotification;
class QCefView;
class QMessageBox;
class QWidget;

// The window's answers to what its pages ask to use: decided by SitePermissions, with a
// question parented to the window where the user must choose, one question at a time. The
// web notifications of the service's pages appear as the client's notices do.
class PagePermissions : public QObject
{
    Q_OBJECT
public:
    PagePermissions(QWidget *window, NoticeCenter *notices);
    ~PagePermissions() override;

    // A permissionRequested() of view, answered at once or after a question.
    void request(QCefView *view, qint64 requestId, const QUrl &origin, int feature);
    void cancel(QCefView *view, qint64 requestId);

private:
    struct Waiter
    {
        QPointer<QCefView> view;
        qint64 requestId;
    };
    struct Question
    {
        QUrl origin;
        PageFeature feature;
        QList<Waiter> waiters;
    };

    void askNext();
    void answer(const Question &question, bool granted);
    void present(std::unique_ptr<QCefNotification> notification);

    QWidget *m_window;
    NoticeCenter *m_notices;
    QList<Question> m_questions; // the first one is on screen while m_box is
    QPointer<QMessageBox> m_box;
    bool m_presenterSet = false;
    QPointer<QCefNotification> m_shownNotification;
};
