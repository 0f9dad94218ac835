#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// One master key per user against a real Secret Service: gnome-keyring-daemon, unlocked
// with a test password, on a private session bus of its own.
class MasterKeyKeyringTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void concurrentFirstUsesOfASlowKeyringMakeOneKey();

private:
    // Runs the helper in a fresh session with its own keyring daemon; slow stops the daemon
    // for a while right after it came up. Returns the helper's exit code (-1 when it hung).
    int inKeyringSession(const QStringList &helperArgs, bool slow, QByteArray *output);

    QTemporaryDir m_home;
};

namespace {

const char kSession[] = R"(
printf '%s' "$TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
for i in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.1
done
if [ "$TEST_SLOW_KEYRING" = 1 ]; then
  kill -STOP $daemon
  (sleep 1.5; kill -CONT $daemon) &
fi
"$@"
status=$?
kill -CONT $daemon 2>/dev/null
kill $daemon
wait $daemon 2>/dev/null
exit $status
)";

} // namespace

void MasterKeyKeyringTest::initTestCase()
{
    for (const char *tool : {"gnome-keyring-daemon", "dbus-run-session", "dbus-send"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    QVERIFY(m_home.isValid());
}

int MasterKeyKeyringTest::inKeyringSession(const QStringList &helperArgs, bool slow, QByteArray *output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    for (const auto &folder :
         {std::make_pair("XDG_CONFIG_HOME", ".config"), std::make_pair("XDG_DATA_HOME", ".local/share"),
          std::make_pair("XDG_CACHE_HOME", ".cache"), std::make_pair("XDG_RUNTIME_DIR", "run")}) {
        const QString path = m_home.filePath(QLatin1String(folder.second));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QLatin1String(folder.first), path);
    }
    // The suite turns the keyring off for everything else.
    env.remove(QStringLiteral("TARVIK_KEYRING"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("TEST_KEYRING_PASSWORD"), QStringLiteral("test-keyring-password"));
    env.insert(QStringLiteral("TEST_SLOW_KEYRING"), slow ? QStringLiteral("1") : QStringLiteral("0"));

    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QStringLiteral("dbus-run-session"),
                  QStringList {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                               QString::fromLatin1(kSession), QStringLiteral("session"),
                               QStringLiteral(MASTERKEY_HELPER)}
                          + helperArgs);
    if (!session.waitForFinished(60000)) {
        session.kill();
        session.waitForFinished();
        *output = session.readAll();
        return -1;
    }
    *output = session.readAll();
    return session.exitStatus() == QProcess::NormalExit ? session.exitCode() : -1;
}

void MasterKeyKeyringTest::concurrentFirstUsesOfASlowKeyringMakeOneKey()
{
    const QString sealed = m_home.filePath(QStringLiteral("sealed.txt"));
    QByteArray output;
    QCOMPARE(inKeyringSession({QStringLiteral("seal"), QStringLiteral("20"), sealed}, true, &output), 0);
    qInfo("%s", output.trimmed().constData());
    // The key went into the keyring, not into the fallback file.
    QVERIFY2(output.contains("sealed 20, key file absent"), output.constData());

    // A later session, as after a restart: every secret opens with the key the keyring kept.
    QCOMPARE(inKeyringSession({QStringLiteral("open"), sealed}, false, &output), 0);
    QVERIFY2(output.contains("opened 20 of 20"), output.constData());
}

QTEST_GUILESS_MAIN(MasterKeyKeyringTest)
#include "tst_masterkey_keyring.moc"
