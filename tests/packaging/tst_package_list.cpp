// The package check of the test command, run against copies of the package list.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Checks that the script accepts the package list and reports a package taken out of it. Each data
// row names a package and a text that its report line must contain; the row with empty strings
// expects success. The list in the source tree is only read, and the script gets a filtered copy
// in a temporary folder.
class PackageList : public QObject
{
    Q_OBJECT
private slots:
    void namesTheMissingPackage_data();
    void namesTheMissingPackage();
};

void PackageList::namesTheMissingPackage_data()
{
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("usedFile");

    QTest::newRow("the list as it is") << QString() << QString();
    QTest::newRow("a CMake config file") << QStringLiteral("qttools5-dev")
                                         << QStringLiteral("Qt5LinguistToolsConfig.cmake");
    QTest::newRow("a pkg-config module") << QStringLiteral("duktape-dev") << QStringLiteral("duktape.pc");
    QTest::newRow("a program of the test desktop") << QStringLiteral("xdotool") << QStringLiteral("/usr/bin/xdotool");
}

void PackageList::namesTheMissingPackage()
{
    QFETCH(QString, removed);
    QFETCH(QString, usedFile);

    QFile original(QStringLiteral(TARVIK_SOURCE_DIR "/scripts/packages.txt"));
    QVERIFY(original.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> lines = original.readAll().split('\n');
    // A package must fill a whole line of the list; otherwise nothing would be removed and the row
    // would prove nothing.
    QVERIFY2(removed.isEmpty() || lines.contains(removed.toUtf8()), "the package is not listed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile copy(dir.filePath(QStringLiteral("packages.txt")));
    QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Text));
    for (const QByteArray &line : lines) {
        // With an empty name only blank lines are dropped, so the first row keeps its packages.
        if (line != removed.toUtf8())
            copy.write(line + '\n');
    }
    // Closing writes out buffered data before the script opens the file.
    copy.close();

    QProcess check;
    check.start(QStringLiteral("python3"),
                {QStringLiteral(TARVIK_SOURCE_DIR "/scripts/check-packages.py"), QStringLiteral("--list"),
                 copy.fileName(), QStringLiteral(TARVIK_BUILD_DIR)});
    QVERIFY(check.waitForFinished(60000));
    const QString report = QString::fromUtf8(check.readAllStandardError());
    if (removed.isEmpty()) {
        QVERIFY2(check.exitCode() == 0, qPrintable(report));
        return;
    }
    QVERIFY2(check.exitCode() != 0, "the check passed without the package");
    const QStringList reportLines = report.split(QLatin1Char('\n'));
    // The colon ends the name, so "qttools5-dev" can't match a line about "qttools5-dev-tools".
    const QString prefix = QStringLiteral("  missing package ") + removed + QLatin1Char(':');
    const auto line = std::find_if(reportLines.begin(), reportLines.end(),
                                   [&](const QString &l) { return l.startsWith(prefix); });
    // The iterator has to be checked before the next statement dereferences it.
    QVERIFY2(line != reportLines.end(), qPrintable(report));
    QVERIFY2(line->contains(usedFile), qPrintable(*line));
    // Only the removed package is missing.
    QCOMPARE(reportLines.filter(QStringLiteral("  missing package ")).size(), 1);
}

QTEST_GUILESS_MAIN(PackageList)
#include "tst_package_list.moc"
