// Names that pages and servers suggest, as files in the download folder.
#include "downloads/DownloadName.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstDownloadNames : public QObject
{
    Q_OBJECT
private slots:
    void plainFileName_data();
    void plainFileName();
    void longNameKeepsExtensionAndFits();
    void freeName_data();
    void freeName();
};

void TstDownloadNames::plainFileName_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("plain");

    // Asked for rather than written out, so the rows hold whatever the fallback name is.
    const QString fallback = DownloadName::fallbackName();
    QTest::newRow("Chinese name") << "第三季度项目周报.txt"
                                  << "第三季度项目周报.txt";
    // Separators turn into underscores first, giving ".._.._逃逸.txt"; then the leading dots go,
    // which leaves "_.._逃逸.txt". With no separator left, the remaining dots lead nowhere.
    QTest::newRow("parent folders") << "../../逃逸.txt"
                                    << "_.._逃逸.txt";
    QTest::newRow("absolute path") << "/etc/passwd"
                                   << "_etc_passwd";
    // Backslashes are treated like slashes, although they are ordinary characters in a Linux file
    // name.
    QTest::newRow("backslashes") << "..\\..\\boot.ini"
                                 << "_.._boot.ini";
    // Control characters vanish without a replacement, tab and newline inside the name included,
    // so no blank appears between the letters.
    QTest::newRow("control characters") << QString("a\nb\tc\x01\x7f.txt") << "abc.txt";
    // Direction controls would show "invoice\u202Efdp.exe" as "invoiceexe.pdf".
    QTest::newRow("right-to-left override") << QString("invoice\u202Efdp.exe") << "invoicefdp.exe";
    QTest::newRow("direction isolates and marks") << QString("\u2067a\u2069\u200Fb\u202A.txt") << "ab.txt";
    QTest::newRow("surrounding blanks") << "  报告.pdf \n"
                                        << "报告.pdf";
    QTest::newRow("empty") << "" << fallback;
    QTest::newRow("blanks only") << " \t " << fallback;
    QTest::newRow("dot") << "." << fallback;
    QTest::newRow("dot dot") << ".." << fallback;
    // Control characters have to go before the name is checked for dots; in the other order ".."
    // would be left over as the result.
    QTest::newRow("dot dot after control characters") << QString("\x01..\x02") << fallback;
    // Never a hidden name: in a download folder that is the home folder it would be a shell
    // start file.
    QTest::newRow("hidden file") << ".profile"
                                 << "profile";
    QTest::newRow("shell start file") << ".bash_profile"
                                      << "bash_profile";
    QTest::newRow("dots only") << "..." << fallback;
    // After the separators are replaced and the leading dots cut, the name begins with an
    // underscore. The dot before bashrc is then an inner one and may stay.
    QTest::newRow("hidden file above") << "../../.bashrc"
                                       << "_.._.bashrc";
    // Dots and blanks alternate here, so stripping one kind and then the other once would still
    // leave a leading dot.
    QTest::newRow("dots and blanks before") << ". . .bashrc"
                                            << "bashrc";
    QTest::newRow("trailing dots and blanks") << "报告.pdf. . "
                                              << "报告.pdf";
    // The 120 blanks would push the real extension .sh out of view and make the file look like a
    // PDF. Shrunk to one blank, the whole name can be seen.
    QTest::newRow("padded extension") << QStringLiteral("report.pdf") + QString(120, QLatin1Char(' ')) + ".sh"
                                      << "report.pdf .sh";
    // The ideographic space U+3000 and the no-break space U+00A0 count as blanks too, and the run
    // of three becomes one plain space.
    QTest::newRow("wide blanks") << QString("a\u3000\u3000\u00A0b.txt") << "a b.txt";
    QTest::newRow("blanks inside") << "季度   报告.pdf"
                                   << "季度 报告.pdf";
}

void TstDownloadNames::plainFileName()
{
    QFETCH(QString, suggested);
    QFETCH(QString, plain);
    QCOMPARE(DownloadName::plainFileName(suggested), plain);
}

void TstDownloadNames::longNameKeepsExtensionAndFits()
{
    // U+62A5 takes three bytes in UTF-8, so this name has 904 bytes and must be cut. The limit is
    // on bytes, not characters: 255 such characters would still be far too long.
    const QString name = DownloadName::plainFileName(QString(300, QChar(0x62A5)) + QStringLiteral(".pdf"));
    QVERIFY(name.endsWith(QLatin1String(".pdf")));
    QVERIFY(name.startsWith(QChar(0x62A5)));
    // Numbered and with the running download's suffixes it still fits NAME_MAX.
    QVERIFY(DownloadName::numbered(name, 99).toUtf8().size() + int(strlen(".part.download")) <= 255);
    // A cut name is still a file the folder takes.
    QTemporaryDir dir;
    QFile file(dir.filePath(DownloadName::numbered(name, 99) + QStringLiteral(".part.download")));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
}

void TstDownloadNames::freeName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    // Suffixes that are checked as well: a name counts as free only if the name with each of these
    // added is free too.
    QTest::addColumn<QStringList>("also");
    QTest::addColumn<QString>("free");

    const QStringList none;
    const QStringList part {QStringLiteral(".part")};
    QTest::newRow("free already") << none << "报告.pdf" << none << "报告.pdf";
    QTest::newRow("taken") << QStringList {"报告.pdf"} << "报告.pdf" << none << "报告 (1).pdf";
    QTest::newRow("taken twice") << QStringList {"报告.pdf", "报告 (1).pdf"} << "报告.pdf" << none << "报告 (2).pdf";
    // The lowest free number is taken, not the one after the highest.
    QTest::newRow("a gap is used") << QStringList {"报告.pdf", "报告 (2).pdf"} << "报告.pdf" << none << "报告 (1).pdf";
    QTest::newRow("no extension") << QStringList {"README"} << "README" << none << "README (1)";
    // A dot at the very start does not begin an extension, so the number goes to the end and not
    // in front of ".profile".
    QTest::newRow("hidden file") << QStringList {".profile"} << ".profile" << none << ".profile (1)";
    // The two parts of .tar.gz stay together behind the number, while in the next row only .zip
    // counts as the extension and "v1.2" remains whole.
    QTest::newRow("double extension") << QStringList {"备份.tar.gz"} << "备份.tar.gz" << none << "备份 (1).tar.gz";
    QTest::newRow("dotted name") << QStringList {"v1.2.zip"} << "v1.2.zip" << none << "v1.2 (1).zip";
    QTest::newRow("a running download blocks its name")
            << QStringList {"报告.pdf.part"} << "报告.pdf" << part << "报告 (1).pdf";
    QTest::newRow("the part file alone does not block without asking")
            << QStringList {"报告.pdf.part"} << "报告.pdf" << none << "报告.pdf";
    // In this table a trailing slash asks for a folder and a trailing @ for a symbolic link;
    // freeName() below creates them without the mark.
    QTest::newRow("a folder blocks the name") << QStringList {"报告.pdf/"} << "报告.pdf" << none << "报告 (1).pdf";
    QTest::newRow("a dangling link blocks the name")
            << QStringList {"报告.pdf@"} << "报告.pdf" << none << "报告 (1).pdf";
}

void TstDownloadNames::freeName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(QStringList, also);
    QFETCH(QString, free);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &entry : existing) {
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
        } else if (entry.endsWith(QLatin1Char('@'))) {
            // The target "nowhere" is never created. QFile::exists() follows links and says false
            // for such a one, so a check by that alone would hand out a name that is already
            // taken.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(entry.chopped(1))));
        } else {
            QFile file(dir.filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    // Only the name comes back, without the folder, and the folder itself is the one just filled.
    QCOMPARE(DownloadName::freeName(dir.path(), name, also), free);
}

QTEST_GUILESS_MAIN(TstDownloadNames)
#include "tst_download_names.moc"
