// Tarvik as a user installs it: `cmake --install` into a temporary DESTDIR, the desktop files
// checked by Debian's validators, the installed client on the test desktop against the demo
// service, and the Debian package that CPack builds.
#include "ClientUnderTest.h"
#include "TarvikConfig.h"
#include "Tools.h"
#include "os/AutoStart.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Installs the build once into a temporary folder and then checks what landed there, so
// initTestCase() has to succeed before the other slots mean anything. Those slots read that shared
// tree through installed() and start outside programs through run(), whose merged output becomes
// the failure message. kLayout is the single list of expected files, used for the installed tree
// and again for the contents of the Debian package. The desktop entry is checked as a file first
// and later against the class of a live window. Tests that write files of their own, the autostart
// entry and the package, use separate temporary folders.
class Install : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void installsExactlyTheLayout();
    void iconSizes_data();
    void iconSizes();
    void desktopEntryIsValidAndNamesTheClient();
    void metainfoIsValid();
    void installedClientShowsItsWindowUnderTheEntrysClass();
    void autostartEntryOfTheInstalledClientIsValid();
    void debianPackageHasComputedDependenciesAndOnlyTheLayout();

private:
    // Takes a path relative to the install root, as kLayout spells it; QTemporaryDir::filePath()
    // refuses absolute paths. It does not check that the file exists.
    QString installed(const QString &path) const { return m_destDir.filePath(path); }
    ToolResult run(const QString &program, const QStringList &args,
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

    // Lives as long as the test object and is deleted with it, so paths from installed() stay
    // usable in every slot.
    QTemporaryDir m_destDir;
};

namespace {

// Every file an install puts below the prefix /usr, and nothing else.
const QStringList kLayout {
        QStringLiteral("usr/bin/Tarvik"),
        QStringLiteral("usr/lib/tarvik/Tarvik"),
        QStringLiteral("usr/lib/tarvik/TarvikCefRender"),
        QStringLiteral("usr/share/applications/tarvik.desktop"),
        QStringLiteral("usr/share/icons/hicolor/128x128/apps/tarvik.png"),
        QStringLiteral("usr/share/icons/hicolor/16x16/apps/tarvik.png"),
        QStringLiteral("usr/share/icons/hicolor/22x22/apps/tarvik.png"),
        QStringLiteral("usr/share/icons/hicolor/24x24/apps/tarvik.png"),
        QStringLiteral("usr/share/icons/hicolor/256x256/apps/tarvik.png"),
        QStringLiteral("usr/share/icons/hicolor/32x32/apps/tarvik.png"),
        QStringLiteral("usr/share/icons/hicolor/48x48/apps/tarvik.png"),
        QStringLiteral("usr/share/icons/hicolor/64x64/apps/tarvik.png"),
        QStringLiteral("usr/share/icons/hicolor/scalable/apps/tarvik.svg"),
        QStringLiteral("usr/share/metainfo/com.brevanta.tarvik.metainfo.xml"),
};

// Relative like the kLayout entries, so it has to pass through installed() before a file is
// opened.
const QString kDesktopEntry = QStringLiteral("usr/share/applications/tarvik.desktop");

// The keys of the [Desktop Entry] group.
QMap<QString, QString> readDesktopEntry(const QString &path, const QString &group = QStringLiteral("Desktop Entry"))
{
    // A file that cannot be opened gives an empty map. Callers see that as empty values, which
    // fail their comparisons with non-empty text.
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Each header line switches reading on or off, so with the default group a "Name" under
        // [Desktop Action show] does not overwrite the main one. A localised key such as
        // Name[zh_CN] does not start with a bracket and is read as a key. The value is everything
        // after the first '=', so later '=' signs stay in it.
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1Char('[') + group + QLatin1Char(']');
        else if (inEntry && line.contains(QLatin1Char('=')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

// The class part of an xprop WM_CLASS line: WM_CLASS(STRING) = "instance", "class".
QString windowClass(const QByteArray &xpropLine)
{
    // WM_CLASS(STRING) = "a", "B" splits at the quotes into five parts, the last one empty, and
    // the part before the last is B. Output without quoted strings, as when the property is
    // missing, gives one part and so an empty result.
    const QList<QByteArray> parts = xpropLine.trimmed().split('"');
    return parts.size() >= 4 ? QString::fromUtf8(parts.at(parts.size() - 2)) : QString();
}

} // namespace

// Waits up to four minutes. A program that fails to start, crashes or runs out of time leaves
// exitCode at the value ToolResult starts with, and the output read so far is still returned.
ToolResult Install::run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    // Error text goes into the same buffer as normal output, so QVERIFY2 can print it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    ToolResult result;
    if (process.waitForFinished(240000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.output = process.readAll();
    return result;
}

void Install::initTestCase()
{
    QVERIFY(m_destDir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set only in the child's environment. CMake puts DESTDIR in front of the prefix, so /usr/bin
    // becomes usr/bin below m_destDir and the system's own /usr is left alone.
    env.insert(QStringLiteral("DESTDIR"), m_destDir.path());
    const ToolResult install = run(QStringLiteral(CMAKE_COMMAND),
                                   {QStringLiteral("--install"), QStringLiteral(TARVIK_BUILD_DIR),
                                    QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                   env);
    QVERIFY2(install.ok(), install.output.constData());
}

void Install::installsExactlyTheLayout()
{
    QStringList files;
    // Hidden and System make dot files and broken links show up too, so a stray one fails the
    // comparison. Empty folders are not listed.
    QDirIterator it(m_destDir.path(), QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(m_destDir.path()).relativeFilePath(it.next());
    // The iterator promises no order, so both lists are sorted before they are compared as a
    // whole; a missing file and an extra one both fail.
    files.sort();
    QStringList expected = kLayout;
    expected.sort();
    QCOMPARE(files, expected);

    // The command is a link to the client, whose render program sits beside it.
    const QFileInfo command(installed(QStringLiteral("usr/bin/Tarvik")));
    QVERIFY(command.isSymLink());
    // symLinkTarget() returns an absolute path even for a relative link. A link written as
    // /usr/lib/tarvik/Tarvik would point outside the temporary tree and fail here.
    QCOMPARE(command.symLinkTarget(), installed(QStringLiteral("usr/lib/tarvik/Tarvik")));
    for (const QString &program : {QStringLiteral("Tarvik"), QStringLiteral("TarvikCefRender")})
        QVERIFY(QFileInfo(installed(QStringLiteral("usr/lib/tarvik/") + program)).isExecutable());
}

// Qt Test pairs this with iconSizes() by name and runs that once per row. The sizes have to match
// the PNG folders in kLayout.
void Install::iconSizes_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void Install::iconSizes()
{
    QFETCH(int, size);
    // arg() replaces both markers, so 48 gives 48x48.
    const QString folder = QStringLiteral("%1x%1").arg(size);
    QImageReader icon(installed(QStringLiteral("usr/share/icons/hicolor/%1/apps/tarvik.png").arg(folder)));
    // The format is read from the file, and a missing or unreadable icon gives an empty one, so it
    // fails here before its size is compared.
    QCOMPARE(icon.format(), QByteArray("png"));
    QCOMPARE(icon.size(), QSize(size, size));
}

void Install::desktopEntryIsValidAndNamesTheClient()
{
    const ToolResult validate = run(QStringLiteral(DESKTOP_FILE_VALIDATE), {installed(kDesktopEntry)});
    // desktop-file-validate can print warnings and still exit with 0, so the output has to be
    // empty as well.
    QVERIFY2(validate.ok() && validate.output.trimmed().isEmpty(), validate.output.constData());

    const QMap<QString, QString> entry = readDesktopEntry(installed(kDesktopEntry));
    QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Tarvik"));
    QCOMPARE(entry.value(QStringLiteral("Name[zh_CN]")), QStringLiteral("塔维克"));
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("Tarvik"));
    // An icon name without folder or extension is looked up in the icon theme, so it has to equal
    // the base name of the installed hicolor files.
    QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("tarvik"));
    QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QStringLiteral("Tarvik"));
    // Splitting at ';' compares whole categories, so a longer name that merely contains Office
    // does not pass.
    QVERIFY(entry.value(QStringLiteral("Categories")).split(QLatin1Char(';')).contains(QStringLiteral("Office")));
    QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
    QVERIFY(!entry.value(QStringLiteral("Comment[zh_CN]")).isEmpty());

    // What a desktop without global keys binds in its own shortcut settings.
    QCOMPARE(entry.value(QStringLiteral("Actions")), QStringLiteral("show;quick-search;"));
    // Each id listed in Actions needs its own group, named "Desktop Action" plus that id.
    const QMap<QString, QString> show
            = readDesktopEntry(installed(kDesktopEntry), QStringLiteral("Desktop Action show"));
    QCOMPARE(show.value(QStringLiteral("Exec")), QStringLiteral("Tarvik --show"));
    QCOMPARE(show.value(QStringLiteral("Name[zh_CN]")), QStringLiteral("打开软件"));
    const QMap<QString, QString> search
            = readDesktopEntry(installed(kDesktopEntry), QStringLiteral("Desktop Action quick-search"));
    QCOMPARE(search.value(QStringLiteral("Exec")), QStringLiteral("Tarvik --quick-search"));
    QCOMPARE(search.value(QStringLiteral("Name[zh_CN]")), QStringLiteral("快捷搜索"));
}

void Install::metainfoIsValid()
{
    // With --no-net the links in the metainfo are not fetched, so the result does not depend on a
    // network.
    const ToolResult validate = run(QStringLiteral(APPSTREAMCLI),
                                    {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                     installed(QStringLiteral("usr/share/metainfo/com.brevanta.tarvik.metainfo.xml"))});
    QVERIFY2(validate.ok(), validate.output.constData());
}

void Install::installedClientShowsItsWindowUnderTheEntrysClass()
{
    // The render program runs from the installed tree, beside the client.
    const ToolResult render
            = run(installed(QStringLiteral("usr/lib/tarvik/TarvikCefRender")), {QStringLiteral("--type=gpu-process")});
    // Both output streams are merged, so anything printed ahead of "[INFO]" on either one fails
    // the check.
    QVERIFY2(render.ok() && render.output.startsWith("[INFO]"), render.output.constData());

    ClientUnderTest client;
    // Starts the client through the command link in usr/bin, so the link is exercised too. This
    // has to be set before startClient().
    client.tarvik.setExecutable(installed(QStringLiteral("usr/bin/Tarvik")));
    QVERIFY(client.startService());
    QVERIFY(client.startClient());

    // Docks and task bars group the window under the entry by its class.
    const ToolResult wmClass = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(client.window),
                                                                 QStringLiteral("WM_CLASS")});
    QVERIFY2(wmClass.ok(), wmClass.output.constData());
    QCOMPARE(windowClass(wmClass.output),
             readDesktopEntry(installed(kDesktopEntry)).value(QStringLiteral("StartupWMClass")));
}

void Install::autostartEntryOfTheInstalledClientIsValid()
{
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // Redirected while AutoStart works, so the entry goes below the temporary folder and not into
    // the user's own configuration.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString executable = installed(QStringLiteral("usr/lib/tarvik/Tarvik"));
    const bool written = AutoStart::setEnabled(true, executable);
    const QString entryPath = AutoStart::entryPath();
    // Put back before the first check on the result, because a failing QVERIFY returns at once and
    // would leave later tests with the changed variable.
    qputenv("XDG_CONFIG_HOME", previous);
    QVERIFY(written);

    const ToolResult validate = run(QStringLiteral(DESKTOP_FILE_VALIDATE), {entryPath});
    QVERIFY2(validate.ok(), validate.output.constData());
    QCOMPARE(readDesktopEntry(entryPath).value(QStringLiteral("Exec")),
             executable + QLatin1Char(' ') + AutoStart::startArgument());
}

void Install::debianPackageHasComputedDependenciesAndOnlyTheLayout()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const ToolResult cpack
            = run(QStringLiteral(CPACK_COMMAND),
                  {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                   QStringLiteral(TARVIK_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path()});
    QVERIFY2(cpack.ok(), cpack.output.constData());
    // first() below relies on the size check: QCOMPARE leaves the function if there is no package
    // or more than one.
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("tarvik_*.deb")});
    QCOMPARE(debs.size(), 1);
    const QString deb = out.filePath(debs.first());
    // The closing underscore makes the version match in full; for a version 1.2, a file named for
    // 1.20 would not pass.
    QVERIFY2(debs.first().startsWith(QStringLiteral("tarvik_" TARVIK_VERSION "_")), qPrintable(debs.first()));

    const ToolResult fields = run(QStringLiteral(DPKG_DEB), {QStringLiteral("--field"), deb, QStringLiteral("Package"),
                                                             QStringLiteral("Version"), QStringLiteral("Depends")});
    QVERIFY2(fields.ok(), fields.output.constData());
    // Asked for several fields, dpkg-deb prints "Name: value" lines. The line end in the Package
    // and Version checks rules out longer values such as a version with a suffix.
    const QString info = QString::fromUtf8(fields.output);
    QVERIFY2(info.contains(QStringLiteral("Package: tarvik\n")), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("Version: " TARVIK_VERSION "\n")), qPrintable(info));
    // Libraries with the versions that dpkg-shlibdeps read from the programs, beside the
    // plug-ins named by hand.
    for (const char *dependency :
         {"libc6 (>= ", "libqt5webenginewidgets5 (>= ", "libsodium23 (>= ", "libduktape207 (>= ", "libqt5sql5-sqlite"})
        QVERIFY2(info.contains(QLatin1String(dependency)), qPrintable(info));

    const ToolResult contents = run(QStringLiteral(DPKG_DEB), {QStringLiteral("--contents"), deb});
    QVERIFY2(contents.ok(), contents.output.constData());
    QStringList files;
    QStringList folders;
    for (const QByteArray &line : contents.output.split('\n')) {
        if (line.isEmpty())
            continue;
        // "lrwxrwxrwx root/root 0 2026-12-21 11:00 ./usr/bin/Tarvik -> ../lib/tarvik/Tarvik"
        QString path = QString::fromUtf8(line).section(QLatin1Char(' '), 5, -1, QString::SectionSkipEmpty);
        // Five columns come before the path: mode, owner, size, date and time. Cutting the link
        // target and the leading "./" turns the sample line into usr/bin/Tarvik, the form kLayout
        // uses. The root entry "./" becomes empty.
        path = path.section(QStringLiteral(" -> "), 0, 0).mid(2);
        if (line.startsWith('d'))
            folders << path;
        else
            files << path;
    }
    files.sort();
    QStringList expected = kLayout;
    expected.sort();
    QCOMPARE(files, expected);
    for (const QString &folder : folders) {
        // Folder paths end in a slash, so only whole path parts match: usr/lib/ leads to a file in
        // kLayout and passes, while usr/share/doc/ leads to none and fails.
        const bool holdsALayoutFile = folder.isEmpty()
                                      || std::any_of(kLayout.begin(), kLayout.end(),
                                                     [&](const QString &f) { return f.startsWith(folder); });
        QVERIFY2(holdsALayoutFile, qPrintable(folder));
    }
}

// Gives the test a QCoreApplication only, which is enough for QImageReader to read the icons.
QTEST_GUILESS_MAIN(Install)
#include "tst_install.moc"
