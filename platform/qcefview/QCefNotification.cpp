/*
 * Wraps one engine notification for its presenter: the getters read the engine's object directly,
 * the presenter's reports are passed on to it, and its closed signal comes out as closedByPage().
 */
#include "QCefNotification.h"

#include <QWebEngineNotification>

QCefNotification::QCefNotification(std::unique_ptr<QWebEngineNotification> notification, QObject *parent)
    : QObject(parent), m_notification(std::move(notification))
{
    connect(m_notification.get(), &QWebEngineNotification::closed, this, &QCefNotification::closedByPage);
}

// Defined here because the unique_ptr needs the engine's complete type to delete it.
QCefNotification::~QCefNotification() = default;

QUrl QCefNotification::origin() const { return m_notification->origin(); }

QString QCefNotification::title() const { return m_notification->title(); }

QString QCefNotification::message() const { return m_notification->message(); }

QString QCefNotification::tag() const { return m_notification->tag(); }

void QCefNotification::shown() { m_notification->show(); }

void QCefNotification::clicked() { m_notification->click(); }

void QCefNotification::closeByUser() { m_notification->close(); }
