// Signatures made by Debian's minisign with throw-away keys, and damaged copies of them,
// each checked as the client checks a downloaded installer.
#include "os/InstallerSignature.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Result = InstallerSignature::Result;

// initTestCase makes two key pairs, the files and their signatures once in m_dir. The rows of
// verifyFile then damage copies of the signatures and keys in memory, so they leave the shared
// files alone and do not depend on their order. verifyInstaller signs a file of its own for each
// row, because there the signed comment is what varies.
class InstallerSignatureTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_publisherKey; // the .pub file as minisign -G writes it
    // The public half of the second key pair, for the cases where signature and key do not belong
    // together.
    QByteArray m_otherKey;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs minisign to its end. A program that is not installed, hangs for 30 seconds, crashes or
    // reports an error gives false. Its error output goes straight to the test's own, so the
    // reason shows in the log.
    static bool run(const QStringList &arguments)
    {
        QProcess minisign;
        minisign.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        minisign.start(QStringLiteral("minisign"), arguments);
        return minisign.waitForFinished(30000) && minisign.exitStatus() == QProcess::NormalExit
               && minisign.exitCode() == 0;
    }

    // A file that cannot be opened reads as empty, the same as an empty one, so callers that need
    // content have to check for it.
    static QByteArray read(const QString &filePath)
    {
        QFile file(filePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Replaces existing content; a short write counts as failure.
    static bool write(const QString &filePath, const QByteArray &content)
    {
        QFile file(filePath);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // Signs NAME (already written) with KEY into NAME + SUFFIX.
    bool sign(const QString &name, const QString &key, const QString &suffix, const QStringList &extra = {})
    {
        // The trusted comment is given explicitly so that its fields are known: a fixed timestamp,
        // a tab, then the bare file name without its folder. Options in extra, such as the one for
        // the legacy form, come last.
        return run(QStringList {QStringLiteral("-S"), QStringLiteral("-s"), path(key + QStringLiteral(".key")),
                                QStringLiteral("-m"), path(name), QStringLiteral("-x"), path(name + suffix),
                                QStringLiteral("-t"), QStringLiteral("timestamp:1797853086\tfile:") + name}
                   + extra);
    }

    QByteArray signatureOf(const QString &name, const QString &suffix = QStringLiteral(".minisig")) const
    {
        return read(path(name + suffix));
    }

    // Lines count from 0: untrusted comment, signature, trusted comment, global signature. The
    // index must exist. Text ending in a newline splits into a last empty element, so joining
    // restores that newline.
    static QByteArray withLine(const QByteArray &text, int index, const QByteArray &line)
    {
        QList<QByteArray> lines = text.split('\n');
        lines[index] = line;
        return lines.join('\n');
    }

    static QByteArray line(const QByteArray &text, int index) { return text.split('\n').at(index); }

    // The signature line of SIGNATURE with the key id of KEY in its place.
    static QByteArray withKeyIdOf(const QByteArray &signature, const QByteArray &key)
    {
        // Signature and key lines both decode to two algorithm bytes followed by an eight-byte key
        // id, so the id can be copied from offset 2 to offset 2 without moving anything else.
        QByteArray raw = QByteArray::fromBase64(line(signature, 1));
        raw.replace(2, 8, QByteArray::fromBase64(line(key, 1)).mid(2, 8));
        return withLine(signature, 1, raw.toBase64());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const QString &key : {QStringLiteral("publisher"), QStringLiteral("other")}) {
            // -W makes a key without a password; otherwise minisign would prompt for one and the
            // test would stall.
            QVERIFY(run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                         path(key + QStringLiteral(".pub")), QStringLiteral("-s"),
                         path(key + QStringLiteral(".key"))}));
        }
        m_publisherKey = read(path(QStringLiteral("publisher.pub")));
        m_otherKey = read(path(QStringLiteral("other.pub")));
        // Also catches a failed read, which would leave the key empty.
        QVERIFY(m_publisherKey.startsWith("untrusted comment: "));

        const QByteArray script("#!/bin/sh\necho installed > \"$0.ran\"\n");
        QVERIFY(write(path(QStringLiteral("setup.sh")), script));
        // Larger than one read block, and not a multiple of it.
        QVERIFY(write(path(QStringLiteral("big.bin")), QByteArray(1024 * 1024 + 7, 'x')));
        QVERIFY(write(path(QStringLiteral("empty.bin")), QByteArray()));
        for (const QString &name : {QStringLiteral("setup.sh"), QStringLiteral("big.bin"), QStringLiteral("empty.bin")})
            QVERIFY(sign(name, QStringLiteral("publisher"), QStringLiteral(".minisig")));
        // -l asks for the older form, which signs the file itself instead of its hash.
        QVERIFY(sign(QStringLiteral("setup.sh"), QStringLiteral("publisher"), QStringLiteral(".legacy.minisig"),
                     {QStringLiteral("-l")}));
        QVERIFY(sign(QStringLiteral("setup.sh"), QStringLiteral("other"), QStringLiteral(".other.minisig")));

        // The same length as the signed files, one byte changed.
        QByteArray tampered = script;
        // The last byte is the newline, so this replaces the closing quote before it.
        tampered[tampered.size() - 2] = 'X';
        QVERIFY(write(path(QStringLiteral("setup-tampered.sh")), tampered));
        QByteArray bigTampered(1024 * 1024 + 7, 'x');
        // Changes the byte at index 1048582, in the seven bytes after the full megabyte. Code that
        // hashed only whole blocks would miss it.
        bigTampered[bigTampered.size() - 1] = 'y';
        QVERIFY(write(path(QStringLiteral("big-tampered.bin")), bigTampered));
    }

    void verifyFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<Result>("expected");

        const QString setup = path(QStringLiteral("setup.sh"));
        const QByteArray signature = signatureOf(QStringLiteral("setup.sh"));
        const QByteArray other = signatureOf(QStringLiteral("setup.sh"), QStringLiteral(".other.minisig"));
        const QByteArray key = m_publisherKey;
        QByteArray crlf = signature;
        // Every line end is changed, including the one after the trusted comment, so a carriage
        // return must not count as part of the signed comment.
        crlf.replace("\n", "\r\n");

        QTest::newRow("prehashed") << setup << signature << key << Result::Valid;
        // The key may come without its comment line, as the base64 text alone.
        QTest::newRow("key as its bare line") << setup << signature << line(key, 1) << Result::Valid;
        QTest::newRow("CRLF line ends") << setup << crlf << key << Result::Valid;
        QTest::newRow("several read blocks")
                << path(QStringLiteral("big.bin")) << signatureOf(QStringLiteral("big.bin")) << key << Result::Valid;
        QTest::newRow("empty file") << path(QStringLiteral("empty.bin")) << signatureOf(QStringLiteral("empty.bin"))
                                    << key << Result::Valid;

        // This signature is intact and made with the right key; it is refused for its form, with a
        // result of its own.
        QTest::newRow("legacy form") << setup
                                     << signatureOf(QStringLiteral("setup.sh"), QStringLiteral(".legacy.minisig"))
                                     << key << Result::LegacySignature;
        QTest::newRow("tampered file") << path(QStringLiteral("setup-tampered.sh")) << signature << key
                                       << Result::BadSignature;
        QTest::newRow("last block tampered") << path(QStringLiteral("big-tampered.bin"))
                                             << signatureOf(QStringLiteral("big.bin")) << key << Result::BadSignature;
        QTest::newRow("signed by another key") << setup << other << key << Result::KeyMismatch;
        // The key id is compared before the file is opened.
        QTest::newRow("another key, no file")
                << path(QStringLiteral("missing.sh")) << other << key << Result::KeyMismatch;
        QTest::newRow("verified with another key") << setup << signature << m_otherKey << Result::KeyMismatch;
        // With the key id made to match, the comparison of ids passes and only the cryptographic
        // checks can refuse it. Both signatures come from the other key, so the expected result
        // also fixes that the global one is checked before the file's.
        QTest::newRow("another key under our key id")
                << setup << withKeyIdOf(other, key) << key << Result::BadGlobalSignature;

        // The global signature covers the trusted comment, so a field appended to it is noticed
        // although the file and its own signature are unchanged.
        QTest::newRow("trusted comment altered")
                << setup << withLine(signature, 2, line(signature, 2) + "\tfile:other.sh") << key
                << Result::BadGlobalSignature;
        QByteArray globalLine = line(signature, 3);
        // Swaps one base64 character for a different valid one. The line still decodes to the
        // right length, so the refusal has to come from the signature check and not from parsing.
        globalLine[10] = globalLine.at(10) == 'A' ? 'B' : 'A';
        QTest::newRow("global signature altered")
                << setup << withLine(signature, 3, globalLine) << key << Result::BadGlobalSignature;

        // 60 base64 characters decode to 45 bytes, where a signature line needs 2 + 8 + 64 = 74.
        QTest::newRow("signature line truncated")
                << setup << withLine(signature, 1, line(signature, 1).left(60)) << key << Result::MalformedSignature;
        // The length stays the same, but four characters are outside the base64 alphabet.
        // QByteArray::fromBase64 skips such characters by default, which would leave three bytes
        // fewer.
        QTest::newRow("signature line garbled")
                << setup << withLine(signature, 1, line(signature, 1).replace(20, 4, "!@#$")) << key
                << Result::MalformedSignature;
        QTest::newRow("global signature truncated")
                << setup << withLine(signature, 3, line(signature, 3).left(40)) << key << Result::MalformedSignature;
        // The line is still there but lacks its "trusted comment: " prefix.
        QTest::newRow("trusted comment line missing")
                << setup << withLine(signature, 2, "timestamp:1797853086") << key << Result::MalformedSignature;
        // The search starts before the final newline and so finds the one ending the third line;
        // left() then drops the global signature.
        QTest::newRow("three lines") << setup << signature.left(signature.lastIndexOf('\n', signature.size() - 2))
                                     << key << Result::MalformedSignature;
        QTest::newRow("empty signature") << setup << QByteArray() << key << Result::MalformedSignature;
        // Two base64 characters hold the first 12 bits, so this changes only the upper half of the
        // second byte: "ED" becomes "ET", while the key id and signature stay intact.
        QTest::newRow("unknown algorithm")
                << setup << withLine(signature, 1, "RV" + line(signature, 1).mid(2)) // no longer "ED"
                << key << Result::MalformedSignature;

        QTest::newRow("missing file") << path(QStringLiteral("missing.sh")) << signature << key
                                      << Result::UnreadableFile;
        QTest::newRow("folder instead of file") << m_dir.path() << signature << key << Result::UnreadableFile;
        QTest::newRow("empty key") << setup << signature << QByteArray() << Result::NoPublisherKey;
        // A key of nothing but white space counts as not configured, unlike a damaged one, which
        // is reported as malformed.
        QTest::newRow("blank key") << setup << signature << QByteArray(" \n") << Result::NoPublisherKey;
        // The full line has 56 characters for 2 + 8 + 32 = 42 bytes; 50 characters carry only 37.
        QTest::newRow("key truncated") << setup << signature << line(key, 1).left(50) << Result::MalformedKey;
        // The signature file also has a comment line followed by base64, but that decodes to 74
        // bytes instead of 42.
        QTest::newRow("signature given as key") << setup << signature << signature << Result::MalformedKey;
    }

    void verifyFile()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, key);
        QFETCH(Result, expected);
        QCOMPARE(InstallerSignature::verifyFile(file, signature, key), expected);
    }

    // The trusted comment's file: field, as minisign writes it, names the one file it passes for.
    void verifyInstaller_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("comment"); // signed with -t, fields joined by a tab
        QTest::addColumn<Result>("expected");
        const QString ts = QStringLiteral("timestamp:1797853086");
        QTest::newRow("its own name") << "setup-1.9.5.sh" << QStringList {ts, "file:setup-1.9.5.sh"} << Result::Valid;
        QTest::newRow("with minisign's hashed field")
                << "setup-1.9.5.sh" << QStringList {ts, "file:setup-1.9.5.sh", "hashed"} << Result::Valid;
        // The signature itself is genuine, so only the signed name keeps an older installer from
        // passing as this one.
        QTest::newRow("an older version's name")
                << "setup-1.9.5.sh" << QStringList {ts, "file:setup-1.9.0.sh"} << Result::OtherFile;
        // The field has to match as a whole; a comparison of the beginning alone would accept
        // this.
        QTest::newRow("a longer name") << "setup-1.9.5.sh" << QStringList {ts, "file:setup-1.9.5.sh.old"}
                                       << Result::OtherFile;
        QTest::newRow("no file field") << "setup-1.9.5.sh" << QStringList {ts} << Result::OtherFile;
        QTest::newRow("the name only in another field")
                << "setup-1.9.5.sh" << QStringList {ts, "note:file:setup-1.9.5.sh"} << Result::OtherFile;
        // With a space in place of the tab there is a single field, which begins with "timestamp:"
        // and not with "file:".
        QTest::newRow("not split on tabs")
                << "setup-1.9.5.sh" << QStringList {ts + " file:setup-1.9.5.sh"} << Result::OtherFile;
    }

    void verifyInstaller()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, comment);
        QFETCH(Result, expected);
        QVERIFY(write(path(name), "#!/bin/sh\nexit 0\n"));
        // Calls run() directly, because sign() writes a trusted comment of its own that names the
        // file correctly.
        QVERIFY(run({QStringLiteral("-S"), QStringLiteral("-s"), path(QStringLiteral("publisher.key")),
                     QStringLiteral("-m"), path(name), QStringLiteral("-x"), path(name + QStringLiteral(".minisig")),
                     QStringLiteral("-t"), comment.join(QLatin1Char('\t'))}));
        const QByteArray signature = signatureOf(name);
        QCOMPARE(InstallerSignature::verifyInstaller(path(name), name, signature, m_publisherKey), expected);
        // Without a name to match the same signature is a valid one.
        QCOMPARE(InstallerSignature::verifyFile(path(name), signature, m_publisherKey), Result::Valid);
    }
};

QTEST_GUILESS_MAIN(InstallerSignatureTest)
#include "tst_installer_signature.moc"
