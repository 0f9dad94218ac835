#include "DataProtection.h"
#include "MasterKey.h"
#include "PrivateXdgFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

// Child mode: "--unprotect TEXT" prints the clear bytes in hex, exit 1 on failure.
static int unprotectInChild(const QString &stored)
{
    QByteArray clear;
    if (!DataProtection::unprotect(stored, &clear))
        return 1;
    std::fputs(clear.toHex().constData(), stdout);
    return 0;
}

class DataProtectionTest : public QObject
{
    Q_OBJECT

    // Runs this binary in child mode with the given environment changes.
    QProcess *unprotectElsewhere(const QString &stored, const QProcessEnvironment &env)
    {
        auto *child = new QProcess(this);
        child->setProcessEnvironment(env);
        child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--unprotect"), stored});
        if (!child->waitForFinished(30000))
            qWarning("child did not finish");
        return child;
    }

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("clear");
        QTest::newRow("ascii") << QByteArray("proxy-secret");
        QTest::newRow("utf8") << QString::fromUtf8("密码 Pässwörd").toUtf8();
        QTest::newRow("binary with NUL") << QByteArray("\0\x01\xff\0", 4);
        QTest::newRow("one byte") << QByteArray("x");
        QByteArray large(1 << 20, '\0');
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
        QVERIFY(!DataProtection::unprotect(QStringLiteral("tvk1:"), &clear));
        QCOMPARE(clear, QByteArray("unchanged"));
    }

    void tamperedTextFails_data()
    {
        QTest::addColumn<QString>("stored");
        const QString good = DataProtection::protect("secret");
        const QByteArray sealed = QByteArray::fromBase64(good.mid(5).toLatin1());
        auto flipped = [&](int index) {
            QByteArray b = sealed;
            b[index] = char(b[index] ^ 0x01);
            return QStringLiteral("tvk1:") + QString::fromLatin1(b.toBase64());
        };
        QTest::newRow("nonce") << flipped(0);
        QTest::newRow("ciphertext") << flipped(24);
        QTest::newRow("tag") << flipped(sealed.size() - 1);
        QTest::newRow("truncated") << QStringLiteral("tvk1:") + QString::fromLatin1(sealed.left(sealed.size() - 1).toBase64());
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
        QTest::newRow("marker in other case") << QStringLiteral("TVK1:") + DataProtection::protect("x").mid(5);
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
        QVERIFY(!DataProtection::protect("x").isEmpty());
        const QString path = MasterKey::filePath();
        QVERIFY2(path.startsWith(qEnvironmentVariable("XDG_DATA_HOME") + QLatin1Char('/')), qPrintable(path));
        struct stat file, dir;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &file), 0);
        QVERIFY(S_ISREG(file.st_mode));
        QCOMPARE(file.st_mode & 07777, mode_t(0600));
        QCOMPARE(qint64(file.st_size), qint64(MasterKey::Size));
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &dir), 0);
        QCOMPARE(dir.st_mode & 07777, mode_t(0700));
    }

    void keyPersistsAcrossProcesses()
    {
        const QByteArray clear = QString::fromUtf8("über-geheim").toUtf8();
        QProcess *child = unprotectElsewhere(DataProtection::protect(clear),
                                             QProcessEnvironment::systemEnvironment());
        QCOMPARE(child->exitCode(), 0);
        QCOMPARE(QByteArray::fromHex(child->readAllStandardOutput()), clear);
    }

    void foreignKeyFails()
    {
        QTemporaryDir otherData;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), otherData.path());
        QProcess *child = unprotectElsewhere(DataProtection::protect("secret"), env);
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
        QProcess *child = unprotectElsewhere(DataProtection::protect("via file"), env);
        QCOMPARE(child->exitCode(), 0);
        QCOMPARE(QByteArray::fromHex(child->readAllStandardOutput()), QByteArray("via file"));
    }
};

int main(int argc, char **argv)
{
    const bool child = argc == 3 && qstrcmp(argv[1], "--unprotect") == 0;
    std::unique_ptr<PrivateXdgFolders> folders;
    if (!child) {
        folders = std::make_unique<PrivateXdgFolders>();
        qputenv("TARVIK_KEYRING", "off");
    }
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("BREVANTA"));
    app.setApplicationName(QStringLiteral("Tarvik"));
    if (child)
        return unprotectInChild(QString::fromUtf8(argv[2]));
    DataProtectionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dataprotection.moc"
