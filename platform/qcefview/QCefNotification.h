#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QWebEngineNotification;

// A web notification that a page shows (new Notification(...)), handed to whoever presents
// it. The page hears of what happens to it through shown(), clicked() and closed().
class QCefNotification : public QObject
{
    Q_OBJECT
public:
    explicit QCefNotification(std::unique_ptr<QWebEngineNotification> notification, QObject *parent = nullptr);
    ~QCefNotification() override;

    QUrl origin() const;
    QString title() const;
    QString message() const;
    QString tag() const;

    // The page's onshow, onclick and onclose.
    void shown();
    void clicked();
    void closeByUser();

signals:
    // The page closed it (notification.close()), or one with the same tag replaced it.
    void closedByPage();

private:
    std::unique_ptr<QWebEngineNotification> m_notification;
};
