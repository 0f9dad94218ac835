/*
 * Checks how AutoStart writes, replaces and removes the desktop entry that starts the client with
 * the session. main() first points the XDG folders at private ones, so entryPath() leads below a
 * temporary folder. The tests share that one entry file: they change it through setEnabled() or
 * refresh(), then compare its whole text with expectedEntry(). cleanup() takes the entry away
 * after each test, but the autostart folder stays, so tests that depend on the folder set it up
 * themselves.
 */
#include "PrivateXdgFolders.h"
#include "os/AutoStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

class AutoStartTest : public QObject
{
    Q_OBJECT

    static QByteArray entryText()
    {
        // A missing or unreadable entry gives an empty array, which can equal no expected entry,
        // so the comparison fails by itself.
        QFile file(AutoStart::entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The argument is the finished Exec text, with quotes and escapes already in place, since
    // nothing but the argument --autostart is added here.
    static QByteArray expectedEntry(const QString &exec)
    {
        return "[Desktop Entry]\nType=Application\nName=Tarvik\nExec=" + exec.toUtf8() + " --autostart\n";
    }

    static bool writeEntry(const QByteArray &text)
    {
        // QFile creates no folders, and this may be the first test to need this one.
        QDir().mkpath(QFileInfo(AutoStart::entryPath()).path());
        QFile file(AutoStart::entryPath());
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

private slots:
    // Runs after each data row too, also after a failed one, so each test may rely on starting
    // without an entry.
    void cleanup() { QFile::remove(AutoStart::entryPath()); }

    void entryLivesInConfigHome()
    {
        QCOMPARE(AutoStart::entryPath(),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/Tarvik.desktop"));
    }

    void enableThenDisable()
    {
        QVERIFY(!AutoStart::isEnabled());
        QVERIFY(AutoStart::setEnabled(true, QStringLiteral("/opt/Tarvik/Tarvik")));
        QVERIFY(AutoStart::isEnabled());
        QCOMPARE(entryText(), expectedEntry(QStringLiteral("/opt/Tarvik/Tarvik")));

        // A moved installation replaces the entry.
        QVERIFY(AutoStart::setEnabled(true, QStringLiteral("/usr/lib/tarvik/Tarvik")));
        QCOMPARE(entryText(), expectedEntry(QStringLiteral("/usr/lib/tarvik/Tarvik")));

        QVERIFY(AutoStart::setEnabled(false, QString()));
        QVERIFY(!AutoStart::isEnabled());
        QVERIFY(!QFile::exists(AutoStart::entryPath()));
        // Disabling again with no entry left counts as success.
        QVERIFY(AutoStart::setEnabled(false, QString()));
    }

    void execIsQuoted_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/Tarvik/Tarvik"
                               << "/opt/Tarvik/Tarvik";
        QTest::newRow("space") << "/home/li wei/Tarvik"
                               << "\"/home/li wei/Tarvik\"";
        // A percent sign starts a field code in Exec, so a literal one is doubled. It alone does
        // not call for quotes.
        QTest::newRow("percent") << "/opt/100%/Tarvik"
                                 << "/opt/100%%/Tarvik";
        QTest::newRow("space and percent") << "/a b/50%"
                                           << "\"/a b/50%%\"";
        // Two layers of escaping apply: quoting turns $ into \$, then the rule for string values
        // doubles the backslash, so the file holds \\$.
        QTest::newRow("dollar") << "/opt/$HOME/Tarvik"
                                << "\"/opt/\\\\$HOME/Tarvik\"";
        QTest::newRow("double quote") << "/opt/a\"b"
                                      << "\"/opt/a\\\\\"b\"";
        // One backslash becomes two by quoting and four by the string rule. The C++ literal
        // doubles them once more, to eight.
        QTest::newRow("backslash") << "/opt/a\\b"
                                   << "\"/opt/a\\\\\\\\b\"";
        QTest::newRow("backtick") << "/opt/a`b"
                                  << "\"/opt/a\\\\`b\"";
        // A single quote forces the double quotes but needs no backslash inside them.
        QTest::newRow("single quote") << "/opt/it's"
                                      << "\"/opt/it's\"";
        // The line break is written as a backslash and the letter n, which keeps Exec on a single
        // line. Only the string rule applies here, so there is one backslash.
        QTest::newRow("newline") << "/opt/a\nb"
                                 << "\"/opt/a\\nb\"";
        QTest::newRow("non-ascii") << "/opt/塔维克/Tarvik"
                                   << "/opt/塔维克/Tarvik";
    }
    void execIsQuoted()
    {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        QVERIFY(AutoStart::setEnabled(true, executable));
        QCOMPARE(entryText(), expectedEntry(exec));
        // The desktop's own checker reads the quoting the same way.
        QProcess validate;
        // Puts error output into the same stream, so that readAll() below catches complaints from
        // either one.
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {AutoStart::entryPath()});
        QVERIFY(validate.waitForFinished(10000));
        const QByteArray complaints = validate.readAll();
        // Exit code 0 is not enough: printed text fails the row too and becomes its failure
        // message.
        QVERIFY2(validate.exitCode() == 0 && complaints.trimmed().isEmpty(), complaints.constData());
    }

    // An entry of a version that started without the argument, or of another installation,
    // becomes the current one; a current entry stays untouched, and no entry stays none.
    void refreshRewritesOtherEntries_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("older version") << QByteArray(
                "[Desktop Entry]\nType=Application\nName=Tarvik\nExec=/opt/Tarvik/Tarvik\n")
                                       << true;
        QTest::newRow("moved installation")
                << QByteArray("[Desktop Entry]\nType=Application\nName=Tarvik\nExec=/usr/bin/Tarvik --autostart\n")
                << true;
        QTest::newRow("current") << expectedEntry(QStringLiteral("/opt/Tarvik/Tarvik")) << false;
    }
    void refreshRewritesOtherEntries()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, rewritten);
        QVERIFY(writeEntry(before));
        // A rewrite replaces the file (and so its inode); an untouched one keeps it.
        struct stat old;
        QCOMPARE(::stat(QFile::encodeName(AutoStart::entryPath()).constData(), &old), 0);
        QVERIFY(AutoStart::refresh(QStringLiteral("/opt/Tarvik/Tarvik")));
        QCOMPARE(entryText(), expectedEntry(QStringLiteral("/opt/Tarvik/Tarvik")));
        struct stat now;
        QCOMPARE(::stat(QFile::encodeName(AutoStart::entryPath()).constData(), &now), 0);
        // In the "current" row the text is the same whether or not the file was written again, so
        // only the inode shows that refresh() left it alone.
        QCOMPARE(now.st_ino != old.st_ino, rewritten);
    }

    void refreshWithoutEntryWritesNone()
    {
        QVERIFY(AutoStart::refresh(QStringLiteral("/opt/Tarvik/Tarvik")));
        QVERIFY(!AutoStart::isEnabled());
    }

    void relativePathBecomesAbsolute()
    {
        // The current folder is the base: started in /tmp, bin/Tarvik becomes /tmp/bin/Tarvik.
        QVERIFY(AutoStart::setEnabled(true, QStringLiteral("bin/Tarvik")));
        QCOMPARE(entryText(), expectedEntry(QDir::currentPath() + QStringLiteral("/bin/Tarvik")));
    }

    void emptyExecutableWritesNothing()
    {
        QVERIFY(!AutoStart::setEnabled(true, QString()));
        QVERIFY(!AutoStart::isEnabled());
    }

    // The session reads the entry; only the user writes it, whatever the umask. A folder the
    // client makes is private; the session's own folder keeps its mode.
    void modesUnderAnOpenUmask_data()
    {
        // Modes are octal, and -1 means that the folder or entry does not exist beforehand.
        QTest::addColumn<int>("folderBefore");
        QTest::addColumn<int>("entryBefore");
        QTest::addColumn<int>("folderAfter");
        QTest::newRow("no folder yet") << -1 << -1 << 0700;
        QTest::newRow("the session's folder") << 0755 << -1 << 0755;
        QTest::newRow("an entry left writable") << 0755 << 0666 << 0755;
    }
    void modesUnderAnOpenUmask()
    {
        QFETCH(int, folderBefore);
        QFETCH(int, entryBefore);
        QFETCH(int, folderAfter);
        const QString folder = QFileInfo(AutoStart::entryPath()).path();
        // Earlier tests leave the folder behind, and the first row needs it gone.
        QDir(folder).removeRecursively();
        if (folderBefore >= 0) {
            QVERIFY(QDir().mkpath(folder));
            // mkpath() creates the folder under the current umask, so chmod sets the exact mode
            // the row asks for.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderBefore)), 0);
        }
        if (entryBefore >= 0) {
            QFile old(AutoStart::entryPath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.close();
            QCOMPARE(::chmod(QFile::encodeName(old.fileName()).constData(), mode_t(entryBefore)), 0);
        }
        // With umask 0 no permission bits are masked out, so 0700 and 0644 below can come only
        // from AutoStart itself. The old umask returns before the first check, because a failing
        // QVERIFY leaves the function at once.
        const mode_t previous = ::umask(0);
        const bool enabled = AutoStart::setEnabled(true, QStringLiteral("/opt/Tarvik/Tarvik"));
        ::umask(previous);
        QVERIFY(enabled);
        // Gives the permission bits without the file type, or -1 when stat fails, which matches no
        // expected mode.
        const auto mode = [](const QString &path) {
            struct stat info;
            return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        QCOMPARE(mode(folder), folderAfter);
        // Holds for an existing entry as well: in the last row 0666 has to become 0644.
        QCOMPARE(mode(AutoStart::entryPath()), 0644);
        QCOMPARE(entryText(), expectedEntry(QStringLiteral("/opt/Tarvik/Tarvik")));
    }

    void unwritableFolderFails()
    {
        // autostart is a file here, so no entry can be made below it.
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const bool enabled = AutoStart::setEnabled(true, QStringLiteral("/opt/Tarvik/Tarvik"));
        // Removed before the check, since a failing QVERIFY would return and leave a plain file
        // where later tests need a folder. cleanup() removes only the entry path.
        QFile::remove(folder);
        QVERIFY(!enabled);
    }
};

int main(int argc, char **argv)
{
    // Declared first so that the variables are set before the application object exists, and
    // destroyed last so that the folders outlive the test.
    PrivateXdgFolders folders;
    QCoreApplication app(argc, argv);
    AutoStartTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_autostart.moc"
