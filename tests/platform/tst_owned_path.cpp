// Which installer paths are safe to start: real folders and files with the modes each row
// gives, below a private temporary folder (and /tmp, which is sticky, above it).
#include "os/OwnedPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Each data row describes permissions and a path shape; the test builds that layout on disk and
// compares the verdict for the resulting path with the expected one.
class TestOwnedPath : public QObject
{
    Q_OBJECT
private slots:
    void isSafeToRun_data();
    void isSafeToRun();
};

void TestOwnedPath::isSafeToRun_data()
{
    // The modes are int columns because octal literals are int and Qt Test insists on matching
    // types; they become mode_t only at the chmod calls.
    QTest::addColumn<int>("outerMode"); // the folder above the installer's folder
    QTest::addColumn<int>("folderMode"); // the installer's folder
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("shape"); // "file", "link to file", "through linked folder", "missing", "foreign folder"
    QTest::addColumn<bool>("safe");

    const QString file = QStringLiteral("file");
    QTest::newRow("private") << 0700 << 0700 << 0500 << file << true;
    QTest::newRow("readable by all") << 0755 << 0755 << 0755 << file << true;
    QTest::newRow("installer writable by others") << 0700 << 0700 << 0666 << file << false;
    // Mode 0570 lets the group write while the owner cannot, so checking only the bits for others
    // would miss it.
    QTest::newRow("installer writable by the group") << 0700 << 0700 << 0570 << file << false;
    QTest::newRow("folder writable by others") << 0700 << 0777 << 0500 << file << false;
    // The sticky bit does not help in the installer's own folder: it stops members from replacing
    // files of others, but not from adding new ones next to the installer.
    QTest::newRow("folder writable by the group, sticky") << 0700 << 01770 << 0500 << file << false;
    QTest::newRow("folder above writable by others") << 0777 << 0700 << 0500 << file << false;
    QTest::newRow("folder above writable by the group") << 0770 << 0700 << 0500 << file << false;
    // One level up, sticky is enough: others may create entries there but cannot rename or delete
    // the installer's folder. /tmp has the same form.
    QTest::newRow("folder above sticky and writable by others") << 01777 << 0700 << 0500 << file << true;
    QTest::newRow("installer is a link") << 0700 << 0700 << 0500 << QStringLiteral("link to file") << false;
    // A link among the folders is acceptable if what it leads to passes, whereas the row above
    // refuses a link as the last part of the path.
    QTest::newRow("through a linked folder") << 0700 << 0700 << 0500 << QStringLiteral("through linked folder") << true;
    QTest::newRow("missing") << 0700 << 0700 << 0500 << QStringLiteral("missing") << false;
    // The modes here are those of the accepted "readable by all" row, so only the foreign owner
    // can cause the refusal.
    QTest::newRow("folder of another user") << 0755 << 0755 << 0755 << QStringLiteral("foreign folder") << false;
}

void TestOwnedPath::isSafeToRun()
{
    QFETCH(int, outerMode);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QString, shape);
    QFETCH(bool, safe);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString outer = root.filePath(QStringLiteral("outer"));
    const QString folder = outer + QStringLiteral("/installers");
    const QString installer = folder + QStringLiteral("/tarvik-setup-1.9.5.sh");
    QVERIFY(QDir().mkpath(folder));
    QFile content(installer);
    QVERIFY(content.open(QIODevice::WriteOnly));
    content.write("#!/bin/sh\nexit 0\n");
    content.close();

    // The path to be judged. It stays the real installer unless the shape puts a link or a missing
    // name in its place.
    QString started = installer;
    if (shape == QLatin1String("link to file")) {
        started = folder + QStringLiteral("/link.sh");
        QVERIFY(QFile::link(installer, started));
    } else if (shape == QLatin1String("through linked folder")) {
        started = root.filePath(QStringLiteral("linked")) + QStringLiteral("/tarvik-setup-1.9.5.sh");
        // Leads from root/linked to outer/installers, so the same file is reached through a linked
        // folder.
        QVERIFY(QFile::link(folder, root.filePath(QStringLiteral("linked"))));
    } else if (shape == QLatin1String("missing")) {
        started = folder + QStringLiteral("/gone.sh");
    } else if (shape == QLatin1String("foreign folder")) {
        // Only root may change an owner, and skipping ends just this row.
        if (::getuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    }
    // The modes come last, once files and links are in place, since a restricted folder could
    // hinder creating them. They are set by chmod because the umask would trim modes given at
    // creation.
    QCOMPARE(::chmod(QFile::encodeName(installer).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(outer).constData(), mode_t(outerMode)), 0);

    QCOMPARE(OwnedPath::isSafeToRun(started), safe);
    // The temporary folder can go again.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ::chmod(QFile::encodeName(outer).constData(), 0700);
}

// No display is needed, as only the file system is involved.
QTEST_GUILESS_MAIN(TestOwnedPath)
#include "tst_owned_path.moc"
