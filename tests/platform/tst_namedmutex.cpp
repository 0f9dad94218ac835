/*
 * Checks that a NamedMutex shuts out a second holder within one process and across processes, and
 * that its lock file stays inside XDG_RUNTIME_DIR. The program serves as its own helper: started
 * with --hold and a name, it runs holdInChild instead of the tests, which gives
 * otherProcessAndCrash a real process to kill. That child uses the environment it inherits, so
 * both sides look for the lock file in the same folder.
 */
#include "PrivateXdgFolders.h"
#include "os/NamedMutex.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <cstdio>

// Child mode: "--hold NAME" takes the mutex, says so and waits to be killed.
static int holdInChild(const QString &name)
{
    NamedMutex mutex(name);
    std::puts(mutex.isHeld() ? "held" : "busy");
    // Output to a pipe is buffered, and the loop below never ends, so without the flush the parent
    // would wait in vain.
    std::fflush(stdout);
    if (!mutex.isHeld())
        return 1;
    for (;;)
        QThread::sleep(60);
}

class NamedMutexTest : public QObject
{
    Q_OBJECT

    const QString m_name = QStringLiteral("{3B9D5C21-8F4A-4E67-9A1C-52D7E0B6F4A8}");

private slots:
    void exclusiveWithinProcess()
    {
        auto first = std::make_unique<NamedMutex>(m_name);
        QVERIFY(first->isHeld());
        // The temporary is destroyed at the end of the statement, so these probes keep no lock for
        // the checks that follow.
        QVERIFY(!NamedMutex(m_name).isHeld());
        QVERIFY(NamedMutex(m_name + QStringLiteral("-other")).isHeld());
        first.reset();
        QVERIFY(NamedMutex(m_name).isHeld());
    }

    void otherProcessAndCrash()
    {
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), m_name});
        // The child prints only after its attempt, so once there is output the mutex has been
        // taken or refused.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));
        QVERIFY(!NamedMutex(m_name).isHeld());

        // A holder killed outright leaves its lock file, but not the lock.
        holder.kill();
        // The system drops the lock when the process ends, so its end has to be awaited before
        // trying again.
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + m_name
                              + QStringLiteral(".lock")));
        QVERIFY(NamedMutex(m_name).isHeld());
    }

    void fileNameStaysInFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("guid") << m_name << m_name + QStringLiteral(".lock");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a_b.lock");
        QTest::newRow("parent") << QStringLiteral("../x") << QStringLiteral(".._x.lock");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("...lock");
        QTest::newRow("empty") << QString() << QStringLiteral(".lock");
        QTest::newRow("backslash and space") << QStringLiteral("Local\\my app") << QStringLiteral("Local_my_app.lock");
        // Three characters give three underscores: the replacement goes by character, not by UTF-8
        // byte, which would give nine.
        QTest::newRow("non-ascii") << QStringLiteral("塔维克") << QStringLiteral("___.lock");
    }
    void fileNameStaysInFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        NamedMutex mutex(name);
        QVERIFY(mutex.isHeld());
        QCOMPARE(NamedMutex::fileNameFor(name), fileName);
        QVERIFY(QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + fileName));
    }

    void blockedLockFileIsNotHeld_data()
    {
        QTest::addColumn<bool>("symlink");
        QTest::newRow("folder in the way") << false;
        QTest::newRow("planted symlink") << true;
    }
    void blockedLockFileIsNotHeld()
    {
        QFETCH(bool, symlink);
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // Each row has its own name, as the folder or link stays behind for the rest of the run.
        const QString name = symlink ? QStringLiteral("planted") : QStringLiteral("blocked");
        const QString lockPath = runtime + QLatin1Char('/') + name + QStringLiteral(".lock");
        const QString target = runtime + QStringLiteral("/target");
        if (symlink)
            QVERIFY(QFile::link(target, lockPath));
        else
            QVERIFY(QDir().mkdir(lockPath));
        QVERIFY(!NamedMutex(name).isHeld());
        // The link's target never existed, so an open that followed the link and created the file
        // would show here.
        QVERIFY(!QFile::exists(target)); // nothing was created through the link
    }
};

int main(int argc, char **argv)
{
    // Handled before the folders are set up, so the child keeps the parent's environment.
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0)
        return holdInChild(QString::fromUtf8(argv[2]));
    PrivateXdgFolders folders;
    QCoreApplication app(argc, argv);
    NamedMutexTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_namedmutex.moc"
