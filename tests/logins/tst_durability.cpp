/*
 * Kills a helper process while it is saving logins, then reopens the store to check that each save
 * it had reported on standard output is still there. All five rounds use one folder and one
 * growing set of confirmed names, so a later round also notices the loss of an earlier round's
 * save.
 */
#include "LoginsTestSupport.h"

#include "logins/DataBase.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

class TestDurability : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWriterLosesNoConfirmedSave();

private:
    QTemporaryDir m_home;
};

void TestDurability::initTestCase()
{
    QVERIFY(m_home.isValid());
    LoginsTest::useKeyFileIn(m_home.path());
}

void TestDurability::killedWriterLosesNoConfirmedSave()
{
    const int saves = 1000;
    const QString folder = m_home.path() + QStringLiteral("/databases/");
    QSet<QString> confirmed;
    for (int round = 0; round < 5; ++round) {
        // Kill once a random number of saves have been confirmed.
        const int killAfter = QRandomGenerator::global()->bounded(1, saves);
        const QString prefix = QStringLiteral("r%1-").arg(round);
        QProcess writer;
        writer.start(QStringLiteral(LOGINS_SAVE_HELPER), {folder, prefix, QString::number(saves)});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));

        QByteArray out;
        while (out.count('\n') < killAfter && writer.state() == QProcess::Running) {
            // Waiting also lets QProcess update its state without an event loop; a timeout just
            // goes round to test the loop condition again.
            writer.waitForReadyRead(1000);
            out += writer.readAllStandardOutput();
        }
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        // Names that reached the pipe before the kill count as confirmed too.
        out += writer.readAllStandardOutput();
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        // Only whole lines count; the last one may have been cut by the kill.
        QList<QByteArray> lines = out.left(out.lastIndexOf('\n') + 1).split('\n');
        // The text ends in a newline, so "a\nb\n" splits into "a", "b" and an empty piece, dropped
        // here.
        lines.removeLast();
        QVERIFY(lines.size() >= killAfter);
        for (const QByteArray &line : lines)
            confirmed.insert(QString::fromUtf8(line));

        DataBase store(folder);
        QList<LoginInfo> logins;
        QVERIFY(store.getLoginInfoList(logins));
        QSet<QString> present;
        for (const LoginInfo &login : logins) {
            QCOMPARE(login.password, QStringLiteral("pw-") + login.name);
            present.insert(login.name);
        }
        // One-way difference: a stored save whose line never got out is allowed.
        const QSet<QString> lost = confirmed - present;
        QVERIFY2(lost.isEmpty(), qPrintable(QStringList(lost.values()).join(QLatin1Char(' '))));
    }
}

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
