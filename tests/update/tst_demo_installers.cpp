// The demo service's installers, fetched over HTTP as the client fetches them and checked
// with the client's verifier against the key the service published; the signed one runs.
#include "DemoService.h"
#include "os/InstallerSignature.h"

#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Result = InstallerSignature::Result;

// The service, the network manager, the folder and the key live for the whole run; each test
// downloads through get() and compares the outcome.
class DemoInstallersTest : public QObject
{
    Q_OBJECT

    DemoService m_service;
    QNetworkAccessManager m_network;
    QTemporaryDir m_dir;
    QByteArray m_publicKey;

    struct Download
    {
        // Starts as an error so that the early returns in get(), when the file cannot be opened or
        // the wait times out, fail a comparison with NoError.
        QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
        qint64 size = 0;
        QByteArray body; // only for small answers
    };

    // Streams the answer into a file (or keeps it when no path is given), following redirects.
    Download get(const QString &path, const QString &filePath = QString())
    {
        QNetworkRequest request(m_service.url(path));
        // Follows redirects except from https to http; the redirected rows of verify_data depend
        // on it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = m_network.get(request);
        QFile file(filePath);
        if (!filePath.isEmpty() && !file.open(QIODevice::WriteOnly))
            return {};
        Download download;
        // Emptying the reply as data arrives keeps a large installer out of memory; size counts
        // the bytes in both modes, body grows only without a path.
        connect(reply, &QNetworkReply::readyRead, this, [&] {
            const QByteArray data = reply->readAll();
            download.size += data.size();
            if (filePath.isEmpty())
                download.body += data;
            else
                file.write(data);
        });
        // Waiting here runs the event loop, which delivers the readyRead signals above.
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 120000))
            return {};
        download.error = reply->error();
        reply->deleteLater();
        // The local file is flushed and closed on return, so the caller can verify or run the
        // complete download.
        return download;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Requests go straight to the service, whatever proxy the application has set.
        m_network.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(m_service.start());
        m_publicKey = m_service.publisherKey();
        // Stops the run at a missing or unexpected key, before the rows of verify fail because of
        // it.
        QVERIFY(m_publicKey.startsWith("untrusted comment: minisign public key"));
    }

    // Altered content and a signature from another key must give different results, BadSignature
    // and KeyMismatch, not just a failure.
    void verify_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Result>("expected");
        QTest::newRow("signed") << "installers/tarvik-setup-1.9.5.sh" << Result::Valid;
        QTest::newRow("redirected") << "installers/redirect/tarvik-setup-1.9.5.sh" << Result::Valid;
        QTest::newRow("slow, after a redirect") << "installers/redirect/slow/tarvik-setup-1.9.5.sh" << Result::Valid;
        QTest::newRow("tampered") << "installers/tarvik-setup-1.9.5-tampered.sh" << Result::BadSignature;
        QTest::newRow("wrong key") << "installers/tarvik-setup-1.9.5-wrong-key.sh" << Result::KeyMismatch;
        QTest::newRow("200 MiB") << "installers/tarvik-setup-1.9.5-large.sh" << Result::Valid;
    }

    void verify()
    {
        QFETCH(QString, path);
        QFETCH(Result, expected);
        // Every row reuses this name; opening with WriteOnly truncates it, so no bytes of an
        // earlier, longer installer remain.
        const QString file = m_dir.filePath(QStringLiteral("installer"));
        const Download installer = get(path, file);
        QCOMPARE(installer.error, QNetworkReply::NoError);
        // The suffix goes on the requested path, so in the redirected rows the signature is
        // fetched through the redirect path too.
        const Download signature = get(path + QStringLiteral(".minisig"));
        QCOMPARE(signature.error, QNetworkReply::NoError);
        QCOMPARE(InstallerSignature::verifyFile(file, signature.body, m_publicKey), expected);
    }

    // The installer itself must download, which shows that only its signature is absent: a 404
    // arrives as ContentNotFoundError.
    void unsignedHasNoSignature()
    {
        QCOMPARE(get(QStringLiteral("installers/tarvik-setup-1.9.5-unsigned.sh")).error, QNetworkReply::NoError);
        QCOMPARE(get(QStringLiteral("installers/tarvik-setup-1.9.5-unsigned.sh.minisig")).error,
                 QNetworkReply::ContentNotFoundError);
    }

    void brokenOffHalfWay()
    {
        // On a connection kept alive from an earlier request, Qt at times (about one run in
        // ten) reports this cut answer as complete, without an error: ask on a new one.
        m_network.clearConnectionCache();
        const Download broken = get(QStringLiteral("installers/broken/tarvik-setup-1.9.5.sh"),
                                    m_dir.filePath(QStringLiteral("broken")));
        QCOMPARE(broken.error, QNetworkReply::RemoteHostClosedError);
        // get() still reports the size after a failed transfer: 131072 bytes came in before the
        // connection closed.
        QCOMPARE(broken.size, 128 * 1024);
    }

    // Run as the client starts it: no shell, no arguments, in another folder.
    void signedInstallerRecordsItsRun()
    {
        const QString installer = m_dir.filePath(QStringLiteral("tarvik-setup-1.9.5.sh"));
        QCOMPARE(get(QStringLiteral("installers/tarvik-setup-1.9.5.sh"), installer).error, QNetworkReply::NoError);
        // A file newly written by QFile has no execute permission, and the process could not start
        // without it.
        QVERIFY(QFile::setPermissions(installer, QFile::permissions(installer) | QFile::ExeUser));
        QProcess process;
        process.setProgram(installer);
        process.setWorkingDirectory(QDir::tempPath());
        process.start();
        // Also false when the process never started, so exitCode is read only after a real run.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        QFile marker(installer + QStringLiteral(".ran"));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        // The marker lies beside the installer although the working directory is another folder.
        // The two-argument arg() fills both places in one pass, so a "%2" inside the path would
        // stay as it is.
        QCOMPARE(marker.readAll(),
                 QStringLiteral("variant=signed\tpath=%1\tcwd=%2\targs=0\n").arg(installer, QDir::tempPath()).toUtf8());
    }
};

// Needs no display: the main function creates a QCoreApplication, which is enough for the network
// and process events.
QTEST_GUILESS_MAIN(DemoInstallersTest)
#include "tst_demo_installers.moc"
