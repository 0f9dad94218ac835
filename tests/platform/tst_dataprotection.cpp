/*
 * Checks that DataProtection opens what it sealed, refuses changed or foreign texts, and finds its
 * key again in a later session. The binary has two roles, chosen in main(): normally it runs the
 * tests in private XDG folders with the keyring switched off, and with --protect or --unprotect it
 * does one operation and exits. Tests about where the key lives start the binary again as a child
 * with a changed environment, since a new process has to look the key up afresh. They judge the
 * child by its exit code and its standard output.
 */
#include "PrivateXdgFolders.h"
#include "TarvikConfig.h"
#include "os/DataProtection.h"
#include "os/MasterKey.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

// Child modes: "--unprotect TEXT" prints the clear bytes in hex, "--protect TEXT"
// the protected text; exit 1 on failure.
static int runChild(const QString &mode, const QString &text)
{
    QByteArray out;
    if (mode == QLatin1String("--protect")) {
        out = DataProtection::protect(text.toUtf8()).toLatin1();
    } else {
        QByteArray clear;
        // Hex keeps NUL bytes and line breaks intact on the way through fputs and the pipe. The
        // tests decode it with fromHex().
        if (DataProtection::unprotect(text, &clear))
            out = clear.toHex();
    }
    // Empty output stands for failure in both modes: protect() returns an empty text when it
    // fails, and a failed unprotect() leaves out unset.
    if (out.isEmpty())
        return 1;
    std::fputs(out.constData(), stdout);
    return 0;
}

class DataProtectionTest : public QObject
{
    Q_OBJECT

    // Runs this binary in child mode with the given environment changes.
    QProcess *unprotectElsewhere(const QString &stored, const QProcessEnvironment &env)
    {
        return runElsewhere(QCoreApplication::applicationFilePath(), {QStringLiteral("--unprotect"), stored}, env);
    }

    // Starts the program, waits for it to end and returns the process for the caller to question.
    // The test object is its parent and deletes it, so callers do not. Error output is passed
    // straight through, which leaves only the result in readAllStandardOutput().
    QProcess *runElsewhere(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        auto *child = new QProcess(this);
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(program, args);
        // Running out of the 30 seconds only prints a warning. The caller still gets the process,
        // so it has to check the output as well as the exit code.
        if (!child->waitForFinished(30000))
            qWarning("child did not finish");
        return child;
    }

    // Runs this binary in child mode in a D-Bus session with an unlocked
    // GNOME keyring kept below dataHome.
    QProcess *inKeyringSession(const QString &mode, const QString &text, const QString &dataHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // main() sets this to off for the test process and children inherit it. It has to go, or
        // the child would not try the keyring.
        env.remove(QStringLiteral("TARVIK_KEYRING"));
        env.remove(QStringLiteral("DISPLAY"));
        // The GNOME keyring keeps its files below XDG_DATA_HOME, so two sessions given the same
        // dataHome see the same stored key.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        // The daemon reads the unlock password from its standard input. Exit code 90 tells a
        // keyring that did not start from the child's own 0 or 1, and exec hands the shell's place
        // to the binary, so the exit code seen is the binary's.
        const QString script = QStringLiteral(
                "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90; "
                "exec \"$@\"");
        // The second sh fills $0 of the script, so "$@" begins with the binary's path. Passing the
        // text as an argument spares it any shell quoting.
        return runElsewhere(QStringLiteral("dbus-run-session"),
                            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                             QStringLiteral("sh"), QCoreApplication::applicationFilePath(), mode, text},
                            env);
    }

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("clear");
        QTest::newRow("ascii") << QByteArray("proxy-secret");
        QTest::newRow("utf8") << QString::fromUtf8("密码 Pässwörd").toUtf8();
        // The length is given because the constructor would otherwise stop at the first NUL and
        // yield an empty array.
        QTest::newRow("binary with NUL") << QByteArray("\0\x01\xff\0", 4);
        QTest::newRow("one byte") << QByteArray("x");
        QByteArray large(1 << 20, '\0');
        // The shift term moves the pattern on by one every 256 bytes: byte 0 is 0, while byte 256
        // is 1, since 256 * 131 is 0 in its low byte. Blocks put in the wrong order would
        // therefore show.
        for (int i = 0; i < large.size(); ++i)
            large[i] = char(i * 131 + (i >> 8));
        QTest::newRow("1 MiB") << large;
    }
    void roundTrip()
    {
        QFETCH(QByteArray, clear);
        const QString stored = DataProtection::protect(clear);
        QVERIFY(DataProtection::isProtected(stored));
        QByteArray back;
        QVERIFY(DataProtection::unprotect(stored, &back));
        QCOMPARE(back, clear);
        // A fresh nonce each time: equal secrets do not show as equal texts.
        QVERIFY(DataProtection::protect(clear) != stored);
    }

    void emptyIsFailure()
    {
        QVERIFY(DataProtection::protect(QByteArray()).isEmpty());
        QByteArray clear("unchanged");
        // A marker with nothing behind it is refused, and the caller's buffer keeps its former
        // content.
        QVERIFY(!DataProtection::unprotect(QStringLiteral("tvk1:"), &clear));
        QCOMPARE(clear, QByteArray("unchanged"));
    }

    void tamperedTextFails_data()
    {
        QTest::addColumn<QString>("stored");
        const QString good = DataProtection::protect("secret");
        // mid(5) drops the five characters of the marker tvk1: and leaves the base64 part.
        const QByteArray sealed = QByteArray::fromBase64(good.mid(5).toLatin1());
        // Flips the lowest bit of one byte and encodes the result again. The text stays valid
        // base64 with the right marker and length, so only the authentication check can refuse it.
        auto flipped = [&](int index) {
            QByteArray b = sealed;
            b[index] = char(b[index] ^ 0x01);
            return QStringLiteral("tvk1:") + QString::fromLatin1(b.toBase64());
        };
        // The rows take byte 0 as nonce, byte 24 as the first of the ciphertext and the last byte
        // as tag. The indexes have to follow if that layout changes.
        QTest::newRow("nonce") << flipped(0);
        QTest::newRow("ciphertext") << flipped(24);
        QTest::newRow("tag") << flipped(sealed.size() - 1);
        // Dropping or adding a byte moves the end of the data, so the tag no longer fits although
        // no remaining byte was altered.
        QTest::newRow("truncated") << QStringLiteral("tvk1:")
                                              + QString::fromLatin1(sealed.left(sealed.size() - 1).toBase64());
        QTest::newRow("appended") << QStringLiteral("tvk1:") + QString::fromLatin1((sealed + 'x').toBase64());
        QTest::newRow("other marker") << QStringLiteral("tvk2:") + good.mid(5);
        QTest::newRow("not base64") << QStringLiteral("tvk1:") + good.mid(5, 8) + QStringLiteral("!*");
    }
    void tamperedTextFails()
    {
        QFETCH(QString, stored);
        QByteArray clear;
        QVERIFY(!DataProtection::unprotect(stored, &clear));
    }

    void legacyTextIsNotProtected_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << QString();
        QTest::newRow("clear password") << QStringLiteral("hunter2");
        QTest::newRow("legacy base64") << QStringLiteral("cGFzc3dvcmQ=");
        // The marker is compared with case, so a text that would open as tvk1: counts as
        // unprotected here.
        QTest::newRow("marker in other case") << QStringLiteral("TVK1:") + DataProtection::protect("x").mid(5);
        // Leading blanks are not trimmed: the marker must be the very first thing in the text.
        QTest::newRow("marker not at start") << QStringLiteral(" ") + DataProtection::protect("x");
    }
    void legacyTextIsNotProtected()
    {
        QFETCH(QString, stored);
        QVERIFY(!DataProtection::isProtected(stored));
        QByteArray clear;
        QVERIFY(!DataProtection::unprotect(stored, &clear));
    }

    void keyFileIsPrivate()
    {
        // Makes sure a key exists, so this test also works when it is run alone.
        QVERIFY(!DataProtection::protect("x").isEmpty());
        const QString path = MasterKey::filePath();
        QVERIFY2(path.startsWith(qEnvironmentVariable("XDG_DATA_HOME") + QLatin1Char('/')), qPrintable(path));
        struct stat file, dir;
        // lstat does not follow links, so a symbolic link in place of the key file would fail the
        // check for a regular file.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &file), 0);
        QVERIFY(S_ISREG(file.st_mode));
        QCOMPARE(file.st_mode & 07777, mode_t(0600));
        // The file holds the bare key with no header or line end, so its size is exactly
        // MasterKey::Size.
        QCOMPARE(qint64(file.st_size), qint64(MasterKey::Size));
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &dir), 0);
        QCOMPARE(dir.st_mode & 07777, mode_t(0700));
    }

    void keyPersistsAcrossProcesses()
    {
        const QByteArray clear = QString::fromUtf8("über-geheim").toUtf8();
        // The child inherits the private data folder and the switched-off keyring from this
        // process, so it has to find the same key file.
        QProcess *child = unprotectElsewhere(DataProtection::protect(clear), QProcessEnvironment::systemEnvironment());
        QCOMPARE(child->exitCode(), 0);
        QCOMPARE(QByteArray::fromHex(child->readAllStandardOutput()), clear);
    }

    void foreignKeyFails()
    {
        QTemporaryDir otherData;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The folder is empty, so the child has no key to find and makes a new one, which cannot
        // open a text sealed here.
        env.insert(QStringLiteral("XDG_DATA_HOME"), otherData.path());
        QProcess *child = unprotectElsewhere(DataProtection::protect("secret"), env);
        // Tells an orderly refusal from a crash before the exit code is looked at.
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 1);
        // The other user's key was made there, ours stayed untouched.
        QVERIFY(QFileInfo::exists(otherData.path() + QStringLiteral("/BREVANTA/Tarvik/master-key")));
    }

    // No session bus, so no keyring can answer: the existing key file is used.
    void keyringUnavailableUsesKeyFile()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TARVIK_KEYRING"));
        env.remove(QStringLiteral("DISPLAY")); // no bus autolaunch
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        // The text is sealed in this process, where the keyring is off, and so under the key file.
        // The child is free to try a keyring and opens it only if it ends up at that same file.
        QProcess *child = unprotectElsewhere(DataProtection::protect("via file"), env);
        QCOMPARE(child->exitCode(), 0);
        QCOMPARE(QByteArray::fromHex(child->readAllStandardOutput()), QByteArray("via file"));
    }

    // A session bus on which no Secret Service runs, nor can be started (a bus of its own
    // without service files): the key goes into the key file, and the next session, on
    // such a bus again, opens what was sealed.
    void noSecretServiceOnTheBusUsesKeyFile()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
            QSKIP("needs dbus-run-session");
        QTemporaryDir dataHome;
        QTemporaryDir busFolder;
        const QString config = busFolder.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir="
                   + QFile::encodeName(busFolder.path())
                   + "</listen><policy context=\"default\"><allow send_destination=\"*\"/>"
                     "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        // Writes out the buffered text, which the bus has to read in full when it starts.
        file.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TARVIK_KEYRING"));
        env.remove(QStringLiteral("DISPLAY"));
        // This folder starts empty, so the first session has to create the key, and the second can
        // only have it from there.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        const auto onOwnBus = [&](const QString &mode, const QString &text) {
            return runElsewhere(QStringLiteral("dbus-run-session"),
                                {QStringLiteral("--config-file=") + config, QStringLiteral("--"),
                                 QCoreApplication::applicationFilePath(), mode, text},
                                env);
        };
        QProcess *first = onOwnBus(QStringLiteral("--protect"), QStringLiteral("ohne Schlüsselbund"));
        QCOMPARE(first->exitCode(), 0);
        const QString stored = QString::fromLatin1(first->readAllStandardOutput());
        QVERIFY(DataProtection::isProtected(stored));
        QVERIFY(QFile::exists(dataHome.path() + QStringLiteral("/BREVANTA/Tarvik/master-key")));

        // dbus-run-session starts a new bus each time, so the two sessions share nothing but the
        // data folder.
        QProcess *second = onOwnBus(QStringLiteral("--unprotect"), stored);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(QByteArray::fromHex(second->readAllStandardOutput())),
                 QStringLiteral("ohne Schlüsselbund"));
    }

    // With a keyring the key lives there only, and a key file that turns up
    // later does not replace it.
    void keyringKeyIsKept()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("needs dbus-run-session and gnome-keyring-daemon");
        QTemporaryDir dataHome;
        QProcess *first
                = inKeyringSession(QStringLiteral("--protect"), QStringLiteral("im Schlüsselbund"), dataHome.path());
        QCOMPARE(first->exitCode(), 0);
        const QString stored = QString::fromLatin1(first->readAllStandardOutput());
        QVERIFY(DataProtection::isProtected(stored));
        const QString keyFile = dataHome.path() + QStringLiteral("/BREVANTA/Tarvik/master-key");
        // The key went into the keyring, and no copy may be left in a file.
        QVERIFY(!QFile::exists(keyFile));

        QDir().mkpath(QFileInfo(keyFile).absolutePath());
        QFile planted(keyFile);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        // Right in length but a different key: if the second session took it, the text would not
        // open and the child would exit with 1.
        planted.write(QByteArray(MasterKey::Size, 'k'));
        planted.close();

        QProcess *second = inKeyringSession(QStringLiteral("--unprotect"), stored, dataHome.path());
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(QByteArray::fromHex(second->readAllStandardOutput())),
                 QStringLiteral("im Schlüsselbund"));
    }
};

int main(int argc, char **argv)
{
    // Decided before anything else, because a child must keep the folders its parent chose. Fresh
    // ones would replace XDG_DATA_HOME and with it the key.
    const bool child = argc == 3 && (qstrcmp(argv[1], "--unprotect") == 0 || qstrcmp(argv[1], "--protect") == 0);
    // Declared before the application object, so the temporary folders are removed only after it
    // is gone.
    std::unique_ptr<PrivateXdgFolders> folders;
    if (!child) {
        folders = std::make_unique<PrivateXdgFolders>();
        // Keeps the tests in this process on the key file and away from the keyring of whoever
        // runs them.
        qputenv("TARVIK_KEYRING", "off");
    }
    QCoreApplication app(argc, argv);
    // Both names are part of the key file's path, BREVANTA/Tarvik/master-key. They are set before
    // the branch so that parent and child look in the same place.
    app.setOrganizationName(QStringLiteral(TARVIK_ORGANIZATION_NAME));
    app.setApplicationName(QStringLiteral(TARVIK_APPLICATION_NAME));
    if (child)
        return runChild(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
    DataProtectionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dataprotection.moc"
