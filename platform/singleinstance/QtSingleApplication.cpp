#include "QtSingleApplication.h"

#include "LocalPeer.h"
#include "WindowActivation.h"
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

// What follows the message in a hand-off, after this separator: the sender's startup id.
const QChar kStartupIdSeparator(0x1f); // the unit separator, never in a wake-up text
constexpr int kMaxStartupIdLength = 256;

QByteArray s_startupId;

// Qt's X11 connection takes DESKTOP_STARTUP_ID out of the environment when the application
// object is built, so it is read before. (A Wayland activation token is of no use to Qt 5.15,
// which has no activation protocol.)
int &readStartupId(int &argc)
{
    s_startupId = qgetenv("DESKTOP_STARTUP_ID");
    return argc;
}

// Startup ids are short printable words; anything else from the socket is not used.
bool isPlausibleStartupId(const QString &id)
{
    if (id.isEmpty() || id.size() > kMaxStartupIdLength)
        return false;
    for (QChar c : id) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

} // namespace

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(readStartupId(argc), argv), m_id(id)
{
    const QString base = baseName(id);
    m_lock = std::make_unique<FileLock>(FileLock::runtimePath(base + QLatin1String(".lock")));
    m_peer = new LocalPeer(FileLock::runtimePath(base + QLatin1String(".sock")), this);
    connect(m_peer, &LocalPeer::messageReceived, this, &QtSingleApplication::deliver);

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
    QString body = message;
    if (!s_startupId.isEmpty())
        body += kStartupIdSeparator + QString::fromLatin1(s_startupId);
    return m_running && m_peer->send(body, timeout);
}

void QtSingleApplication::deliver(const QString &body)
{
    const int separator = body.indexOf(kStartupIdSeparator);
    const QString startupId = separator < 0 ? QString() : body.mid(separator + 1);
    m_receivedStartupId = isPlausibleStartupId(startupId) ? startupId.toLatin1() : QByteArray();
    emit messageReceived(separator < 0 ? body : body.left(separator));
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
    bringWindowForward(m_window, m_receivedStartupId);
    m_receivedStartupId.clear();
}
