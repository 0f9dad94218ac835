#pragma once

#include <QApplication>
#include <QPointer>
#include <memory>

class FileLock;
class LocalPeer;

// An application of which one instance per identifier and user runs. The first
// holds a lock in the user's runtime folder and listens on a local socket
// there; later ones see isRunning() and hand their message to it. Only
// processes of the same user can reach the socket.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QtSingleApplication(const QString &id, int &argc, char **argv);
    ~QtSingleApplication() override;

    // Another instance with this id holds the lock.
    bool isRunning() const;
    // False when no instance answers in time. The desktop's startup id of this start goes
    // along, so that the running instance ends the launch with its window.
    bool sendMessage(const QString &message, int timeout = 5000);
    QString id() const;

    void setActivationWindow(QWidget *window, bool activateOnMessage = true);
    QWidget *activationWindow() const;

public slots:
    // Clears the minimised state, shows the window if hidden, raises and activates it, with
    // the startup id of the start that sent the last message.
    void activateWindow();

signals:
    void messageReceived(const QString &message);

private:
    void deliver(const QString &body);

    QString m_id;
    QByteArray m_receivedStartupId;
    std::unique_ptr<FileLock> m_lock;
    LocalPeer *m_peer = nullptr;
    QPointer<QWidget> m_window;
    bool m_running = false;
};
