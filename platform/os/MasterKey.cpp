#include "MasterKey.h"

#include "PrivateFolder.h"

#include <qt5keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString KeyringService = QStringLiteral("Tarvik");
const QString KeyringKey = QStringLiteral("master-key");
const QString SecretServiceName = QStringLiteral("org.freedesktop.secrets");
// A caller waits this long for the lookup, so a hung keyring cannot freeze the GUI thread
// for long. The lookup itself goes on, and a later caller gets its answer.
constexpr int KeyringWaitMs = 3000;

bool keyringEnabled() { return qgetenv("TARVIK_KEYRING") != "off"; }

bool readKeyFile(const QString &path, QByteArray *key)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    QByteArray data(MasterKey::Size + 1, '\0');
    ssize_t n;
    do {
        n = ::read(fd, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n != MasterKey::Size)
        return false;
    data.truncate(MasterKey::Size);
    *key = data;
    return true;
}

// Writes a new key under a temporary name and links it into place, so readers
// never see half a key and two processes racing end up with the same one.
bool createKeyFile(const QString &path, QByteArray *key)
{
    const QString dir = QFileInfo(path).absolutePath();
    // The data folder and the organisation's folder above it are the client's own.
    if (!PrivateFolder::make(dir, 2))
        return false;

    QByteArray fresh(MasterKey::Size, '\0');
    randombytes_buf(fresh.data(), fresh.size());

    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".new-%1").arg(::getpid()));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, fresh.constData(), fresh.size()) == fresh.size() && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temp.constData(), QFile::encodeName(path).constData()) == 0;
    const int linkError = errno;
    ::unlink(temp.constData());
    sodium_memzero(fresh.data(), fresh.size());

    if (linked || (written && linkError == EEXIST))
        return readKeyFile(path, key); // on EEXIST another process won the race
    return false;
}

// The one lookup of the process: at most one runs at a time, on a thread of its own, and
// every caller blocks until it has ended (or for KeyringWaitMs at most); no caller runs an
// event loop meanwhile, so nothing else enters while one waits. A key once found is kept for
// the life of the process; only a lookup that ended without a key lets a later caller start
// another.
enum class State { Idle, Loading, Ready };
struct Lookup
{
    QMutex mutex;
    QWaitCondition ended;
    State state = State::Idle;
    QByteArray key;
    QThread *thread = nullptr;
};

Lookup &lookup()
{
    // Never destroyed: a lookup that is still running when the process ends may finish
    // during exit.
    static Lookup *instance = new Lookup;
    return *instance;
}

void finish(const QByteArray &key)
{
    Lookup &l = lookup();
    QMutexLocker locker(&l.mutex);
    if (key.size() == MasterKey::Size) {
        l.key = key;
        l.state = State::Ready;
    } else {
        l.state = State::Idle;
    }
    if (l.thread)
        l.thread->quit();
    l.thread = nullptr;
    l.ended.wakeAll();
}

void finishWithKeyFile(bool mayCreate)
{
    QByteArray key;
    const QString path = MasterKey::filePath();
    const bool found = readKeyFile(path, &key) || (mayCreate && createKeyFile(path, &key));
    finish(found ? key : QByteArray());
}

template<typename Done> void startJob(QKeychain::Job *job, Done done)
{
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, done);
    job->start();
}

// The keyring did not have a key: a new one goes there, else into the file. A key is
// created only here, once the keyring has answered that it holds none.
void storeNewKey()
{
    QByteArray fresh(MasterKey::Size, '\0');
    randombytes_buf(fresh.data(), fresh.size());
    auto *job = new QKeychain::WritePasswordJob(KeyringService);
    job->setKey(KeyringKey);
    job->setTextData(QString::fromLatin1(fresh.toBase64()));
    startJob(job, [fresh](QKeychain::Job *done) {
        if (done->error() == QKeychain::NoError)
            finish(fresh);
        else
            finishWithKeyFile(true);
    });
}

// No session bus, or one on which no Secret Service is registered nor can be started: then
// no keyring answers in this session (QtKeychain would fail with an error that says nothing
// of the kind). A keyring that is there but locked has its name on the bus; one that the
// bus starts on the first call (a daemon still coming up, or activation) counts as there.
bool secretServiceOnBus()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(SecretServiceName);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
    return startable.isValid() && startable.value().contains(SecretServiceName);
}

void readKeyring()
{
    // Asked here, on the lookup's own thread, so that every caller gets this one answer.
    if (!secretServiceOnBus()) {
        finishWithKeyFile(true);
        return;
    }
    auto *job = new QKeychain::ReadPasswordJob(KeyringService);
    job->setKey(KeyringKey);
    startJob(job, [](QKeychain::Job *done) {
        switch (done->error()) {
        case QKeychain::NoError: {
            const QByteArray key
                    = QByteArray::fromBase64(static_cast<QKeychain::ReadPasswordJob *>(done)->textData().toLatin1());
            if (key.size() == MasterKey::Size)
                finish(key);
            else
                finishWithKeyFile(false);
            return;
        }
        case QKeychain::EntryNotFound: {
            // A key file from a time without keyring still guards existing secrets.
            QByteArray key;
            if (readKeyFile(MasterKey::filePath(), &key))
                finish(key);
            else
                storeNewKey();
            return;
        }
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            finishWithKeyFile(true);
            return;
        default:
            // A keyring that fails now may hold the key of every stored secret: never
            // replace it with a new one in the file.
            finishWithKeyFile(false);
            return;
        }
    });
}

class KeyringLookup : public QThread
{
protected:
    // The keyring's jobs live and answer on this thread's event loop until finish(). Without
    // a keyring the key file is read here too: at a first start it is written and synced,
    // which the GUI thread need not wait for.
    void run() override
    {
        if (!keyringEnabled()) {
            finishWithKeyFile(true);
            return;
        }
        readKeyring();
        exec();
    }
};

void startLookup()
{
    Lookup &l = lookup();
    QMutexLocker locker(&l.mutex);
    if (l.state != State::Idle || sodium_init() < 0)
        return;
    l.state = State::Loading;
    l.thread = new KeyringLookup;
    QObject::connect(l.thread, &QThread::finished, l.thread, &QObject::deleteLater);
    l.thread->start();
}

} // namespace

QString MasterKey::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1String("/master-key");
}

void MasterKey::preload() { startLookup(); }

const QByteArray *MasterKey::get()
{
    startLookup();
    Lookup &l = lookup();
    QMutexLocker locker(&l.mutex);
    const QDeadlineTimer deadline(KeyringWaitMs);
    while (l.state == State::Loading) {
        if (!l.ended.wait(&l.mutex, deadline))
            break;
    }
    // Once there, the key never changes, so it can be read without the lock.
    return l.state == State::Ready ? &l.key : nullptr;
}
