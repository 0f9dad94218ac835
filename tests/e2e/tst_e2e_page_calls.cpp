// Calls that the page makes on webobj, seen where the client hands them to the desktop.
#include "ClientUnderTest.h"
#include "Tools.h"
#include "XWindows.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Puts a shell script named xdg-open first on the client's PATH, lets the page call openBrowser
// and looks at what comes of it. In openBrowser the script records each link as a file, and the
// recorded list is compared as a whole, so a link that should have been refused shows up as an
// extra entry. In noBrowserIsTold the script fails, and the test looks for a new window of the
// client. The script and PATH have to be in place before startClient, since the client takes its
// environment at the start.
class E2ePageCalls : public QObject
{
    Q_OBJECT
private slots:
    void openBrowser_data();
    void openBrowser();
    void noBrowserIsTold();
};

namespace {

// A stand-in for the desktop's URL handler: each call leaves its argument in a file of its own.
bool installRecordingUrlHandler(const QString &binDir, const QString &recordDir)
{
    QDir().mkpath(binDir);
    QDir().mkpath(recordDir);
    QFile script(binDir + QStringLiteral("/xdg-open"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    // The text is written to a .tmp file and renamed to .url only when complete, so a reader that
    // looks for *.url never gets half a link. mktemp gives each call its own name, so calls close
    // together do not overwrite each other.
    script.write("#!/bin/sh\n"
                 "f=$(mktemp \""
                 + recordDir.toUtf8()
                 + "/call.XXXXXX\")\n"
                   "printf '%s' \"$*\" > \"$f.tmp\" && mv \"$f.tmp\" \"$f.url\" && rm -f \"$f\"\n");
    script.close();
    // Without the execute bit the search along PATH would pass over this script and go on to the
    // desktop's own xdg-open.
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList recordedUrls(const QString &recordDir)
{
    QStringList urls;
    const QDir dir(recordDir);
    // QDir::Time puts the newest first, so Reversed gives the order of the calls.
    for (const QString &name : dir.entryList({QStringLiteral("*.url")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            urls << QString::fromUtf8(file.readAll());
    }
    return urls;
}

} // namespace

void E2ePageCalls::openBrowser_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("opened");

    QTest::newRow("https") << QStringLiteral("https://example.org/")
                           << QStringList {QStringLiteral("https://example.org/")};
    // The characters ?, & and # mean something to a shell or a URL parser; the link has to arrive
    // with all of them, as one text.
    QTest::newRow("http with path, query and fragment")
            << QStringLiteral("http://example.org/tasks/17?view=board&sort=due#comments")
            << QStringList {QStringLiteral("http://example.org/tasks/17?view=board&sort=due#comments")};
    // An empty list means that the handler must not be called for this link.
    QTest::newRow("file link is not opened") << QStringLiteral("file:///etc/passwd") << QStringList();
    QTest::newRow("other scheme is not opened") << QStringLiteral("javascript:alert(1)") << QStringList();
    QTest::newRow("empty text does nothing") << QString() << QStringList();
}

void E2ePageCalls::openBrowser()
{
    QFETCH(QString, url);
    QFETCH(QStringList, opened);

    ClientUnderTest client;
    QVERIFY(client.startService());
    const QString binDir = client.home.path(QStringLiteral("bin"));
    const QString recordDir = client.home.path(QStringLiteral("opened"));
    QVERIFY(installRecordingUrlHandler(binDir, recordDir));
    // The old PATH stays behind the new folder, because the script itself needs mktemp, mv and rm.
    client.tarvik.setEnv(QStringLiteral("PATH"), binDir + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    QVERIFY(client.startClient());

    QVERIFY(client.service.callSlot(QStringLiteral("/"), QStringLiteral("openBrowser"), {url}));
    // A link that is surely opened closes the sequence: once it is there, an earlier call had its turn.
    const QString last = client.service.url(QStringLiteral("page2")).toString();
    QVERIFY(client.service.callSlot(QStringLiteral("/"), QStringLiteral("openBrowser"), {last}));
    QVERIFY(waitUntil([&] { return recordedUrls(recordDir).contains(last); }, 15000));

    // For a refused link the list holds the closing link alone; for an opened one, the link and
    // then the closing link.
    QCOMPARE(recordedUrls(recordDir), opened + QStringList {last});
}

// The desktop's handler fails as xdg-open does without any browser: the user is told.
void E2ePageCalls::noBrowserIsTold()
{
    ClientUnderTest client;
    QVERIFY(client.startService());
    const QString binDir = client.home.path(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(binDir));
    QFile script(binDir + QStringLiteral("/xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script says why on stderr and exits with 3, so the client can learn of the failure from
    // the exit code.
    script.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    client.tarvik.setEnv(QStringLiteral("PATH"), binDir + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    QVERIFY(client.startClient());

    // Windows already open are noted first, so that one with the same title is not taken for the
    // message.
    const QList<xwin::Window> before = xwin::viewableWindowsOf(client.tarvik.pid());
    QVERIFY(client.service.callSlot(QStringLiteral("/"), QStringLiteral("openBrowser"),
                                    {QStringLiteral("https://example.org/")}));
    xwin::Window told = 0;
    // The result of the wait is not needed: told stays 0 if no such window comes, and the check
    // below reports it.
    waitUntil(
            [&] {
                for (xwin::Window shown : xwin::viewableWindowsOf(client.tarvik.pid()))
                    if (!before.contains(shown) && xwin::title(shown) == QStringLiteral("塔维克"))
                        told = shown;
                return told != 0;
            },
            15000, 100);
    QVERIFY2(told, "nothing tells the user that the link did not open");
}

QTEST_GUILESS_MAIN(E2ePageCalls)
#include "tst_e2e_page_calls.moc"
