#include "QtSingleApplication.h"

#include "LocalPeer.h"
#include "os/FileLock.h"

#include <QCryptographicHash>
#include <QWidget>

#include <pwd.h>
#include <unistd.h>

namespace {

QString userName()
{
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

// Lock and socket share one name derived from the id and the user, so any
// text can serve as id without reaching the file system.
QString baseName(const QString &id)
{
    const QByteArray hash
            = QCryptographicHash::hash((id + QLatin1Char('\n') + userName()).toUtf8(), QCryptographicHash::Sha256);
    return QLatin1String("tarvik-si-") + QString::fromLatin1(hash.left(12).toHex());
}

} // namespace

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv) : QApplication(argc, argv), m_id(id)
{
    const QString base = baseName(id);
    m_lock = std::make_unique<FileLock>(FileLock::runtimePath(base + QLatin1String(".lock")));
    m_peer = new LocalPeer(FileLock::runtimePath(base + QLatin1String(".sock")), this);
    connect(m_peer, &LocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);

    // The lock, not the socket file, decides: a killed instance leaves its
    // socket file behind but the kernel drops its lock. Without a usable lock
    // this instance runs on its own rather than refuse to start.
    switch (m_lock->state()) {
    case FileLock::Held:
        m_peer->listen();
        break;
    case FileLock::Busy:
        m_running = true;
        break;
    case FileLock::Failed:
        break;
    }
}

QtSingleApplication::~QtSingleApplication()
{
    // Stop listening before the lock goes, so a successor never finds our socket.
    delete m_peer;
    m_peer = nullptr;
    m_lock.reset();
}

bool QtSingleApplication::isRunning() const { return m_running; }

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
    return m_running && m_peer->send(message, timeout);
}

QString QtSingleApplication::id() const { return m_id; }

void QtSingleApplication::setActivationWindow(QWidget *window, bool activateOnMessage)
{
    m_window = window;
    disconnect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow);
    if (activateOnMessage)
        connect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow);
}

QWidget *QtSingleApplication::activationWindow() const { return m_window; }

void QtSingleApplication::activateWindow()
{
    if (!m_window)
        return;
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    if (!m_window->isVisible())
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
