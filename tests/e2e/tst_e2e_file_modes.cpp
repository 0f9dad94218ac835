// Under a session umask of 000, nothing that the client, the engine, Qt or GStreamer create
// for it below the home and XDG folders is writable by others: the profile, the caches, the
// notice sound's plug-in registry, the settings and a download folder it makes.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "Tools.h"
#include "XWindows.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

class E2eFileModes : public QObject
{
    Q_OBJECT
private slots:
    void nothingWritableByOthers();
};

namespace {

// Every file and folder below root that others may write to (links aside, which have no
// modes of their own), as "mode path".
QStringList writableByOthers(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info
        { };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            found << QString::number(info.st_mode & 07777, 8) + QLatin1Char(' ') + QDir(root).relativeFilePath(path);
    }
    found.sort();
    return found;
}

} // namespace

void E2eFileModes::nothingWritableByOthers()
{
    ClientUnderTest client;
    client.tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    QVERIFY(client.startService());
    const mode_t old = ::umask(0);
    const bool started = client.startClient();
    ::umask(old);
    QVERIFY(started);
    QVERIFY(client.tarvik.waitForTrayIcon());

    // A notice with its sound, then a download into a folder the client makes.
    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), client.mainPage.clientId},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QStringLiteral("#send-task")}}));
    const auto attachments = client.openPage(client.mainPage, QStringLiteral("/attachments"));
    QVERIFY(attachments);
    QVERIFY(client.service.runCommand({{QStringLiteral("clientId"), attachments->clientId},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QStringLiteral("#file-report")}}));
    QVERIFY2(waitUntil(
                     [&] {
                         for (const NoticeLine &line : noticeLines(client.tarvik))
                             if (line.what == QLatin1String("balloon")
                                 && line.fields.value(QStringLiteral("title")).toString() == QStringLiteral("下载完成"))
                                 return true;
                         return false;
                     },
                     30000),
             "the download did not complete");
    const QString home = QStringLiteral("/proc/%1/root%2").arg(client.tarvik.pid()).arg(client.home.path());
    QVERIFY(QFileInfo(home + QStringLiteral("/Downloads")).isDir());
    QCOMPARE(writableByOthers(home), QStringList());
    // What the engine writes as it shuts down follows the same mask.
    QVERIFY(xwin::pressKeys(client.window, QStringLiteral("ctrl+q")));
    QVERIFY(client.tarvik.waitForExit(20000));
    QCOMPARE(writableByOthers(client.home.path()), QStringList());
}

QTEST_GUILESS_MAIN(E2eFileModes)
#include "tst_e2e_file_modes.moc"
