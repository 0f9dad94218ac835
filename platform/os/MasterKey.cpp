#include "MasterKey.h"

#include <qt5keychain/keychain.h>

#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString KeyringService = QStringLiteral("Tarvik");
const QString KeyringKey = QStringLiteral("master-key");
// A keyring that does not answer in this time counts as failed, so a hung
// daemon cannot freeze the GUI thread for long.
constexpr int KeyringTimeoutMs = 3000;

enum class Keyring { Found, NotFound, Unavailable, Failed };

bool keyringEnabled()
{
    return qgetenv("TARVIK_KEYRING") != "off";
}

// Runs a keychain job to its end or to the time limit. A job that outlives the
// limit deletes itself when it finally finishes.
QKeychain::Error runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&done] { done = true; });
    job->start();
    limit.start(KeyringTimeoutMs);
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        return QKeychain::OtherError;
    }
    const QKeychain::Error error = job->error();
    job->deleteLater();
    return error;
}

Keyring readKeyring(QByteArray *key)
{
    // Without a session bus no keyring can ever answer in this session.
    if (!QDBusConnection::sessionBus().isConnected())
        return Keyring::Unavailable;
    auto *job = new QKeychain::ReadPasswordJob(KeyringService);
    job->setKey(KeyringKey);
    const QKeychain::Error error = runJob(job);
    switch (error) {
    case QKeychain::NoError:
        *key = QByteArray::fromBase64(job->textData().toLatin1());
        return key->size() == MasterKey::Size ? Keyring::Found : Keyring::Failed;
    case QKeychain::EntryNotFound:
        return Keyring::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return Keyring::Unavailable;
    default:
        return Keyring::Failed;
    }
}

bool writeKeyring(const QByteArray &key)
{
    auto *job = new QKeychain::WritePasswordJob(KeyringService);
    job->setKey(KeyringKey);
    job->setTextData(QString::fromLatin1(key.toBase64()));
    return runJob(job) == QKeychain::NoError;
}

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

bool makePrivateFolder(const QString &dir)
{
    if (!QDir().mkpath(dir))
        return false;
    return ::chmod(QFile::encodeName(dir).constData(), 0700) == 0;
}

// Writes a new key under a temporary name and links it into place, so readers
// never see half a key and two processes racing end up with the same one.
bool createKeyFile(const QString &path, QByteArray *key)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!makePrivateFolder(dir))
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

bool loadOrCreateKeyFile(QByteArray *key)
{
    const QString path = MasterKey::filePath();
    return readKeyFile(path, key) || createKeyFile(path, key);
}

// Once a key exists in the keyring it is never replaced by a new one in the
// file: a keyring that fails now may hold the key of every stored secret.
bool loadKey(QByteArray *key)
{
    if (!keyringEnabled())
        return loadOrCreateKeyFile(key);

    switch (readKeyring(key)) {
    case Keyring::Found:
        return true;
    case Keyring::NotFound: {
        // A key file from a time without keyring still guards existing secrets.
        if (readKeyFile(MasterKey::filePath(), key))
            return true;
        QByteArray fresh(MasterKey::Size, '\0');
        randombytes_buf(fresh.data(), fresh.size());
        if (writeKeyring(fresh)) {
            *key = fresh;
            return true;
        }
        return loadOrCreateKeyFile(key);
    }
    case Keyring::Unavailable:
        return loadOrCreateKeyFile(key);
    case Keyring::Failed:
        return readKeyFile(MasterKey::filePath(), key);
    }
    return false;
}

} // namespace

QString MasterKey::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QLatin1String("/master-key");
}

const QByteArray *MasterKey::get()
{
    static QByteArray cached;
    if (cached.isEmpty()) {
        if (sodium_init() < 0)
            return nullptr;
        QByteArray key;
        if (!loadKey(&key))
            return nullptr;
        cached = key;
    }
    return &cached;
}
