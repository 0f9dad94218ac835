/*
 * Drives the settings window of a running client through simulated mouse and keyboard input and
 * checks the controls, the live settings record and the files on disk. The suite prepares
 * environment variables, a loopback server and one engine context before the tests. Tests then
 * write a store, build a browser and main window from it through startClient, and usually go on to
 * openSettings. Cleanup after each test or data row tears the window and browser down and removes
 * the store, so a test does not inherit the settings of the one before. Some tests send real key
 * presses with xdotool and so need an X display where the window can take focus.
 */
#include "TestSupport.h"
#include "app/Browser.h"
#include "bridge/WebChannelServer.h"
#include "core/AppSettings.h"
#include "core/SettingsStore.h"
#include "logins/DataBase.h"
#include "logins/LoginInfo.h"
#include "os/DataProtection.h"
#include "page/WebView.h"
#include "permissions/SitePermissions.h"
#include "qcefview/QCefContext.h"
#include "qcefview/QCefSetting.h"
#include "settings/GlobalHotkeys.h"
#include "settings/SysSettingWindow.h"
#include "tray/Tray.h"
#include "window/MainWindow.h"

#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEnginePage>

#include <sys/stat.h>

#include <memory>

namespace {

// A store as an earlier run left it; the loader writes nothing back for it.
const QByteArray kStore = "[GeneralSettings]\n"
                          "isQuitWhenClose=false\n"
                          "isSysNoticeVoice=true\n"
                          "[NetworkProxySettings]\n"
                          "proxyMode=2\n"
                          "proxyType=1\n"
                          "proxyHost=proxy.example\n"
                          "proxyPort=3128\n"
                          "proxyUsername=li\n"
                          "[ShortCutSettings]\n"
                          "openSoftware=Ctrl+Alt+R\n"
                          "[OtherSettings]\n"
                          "allowSavePassword=true\n"
                          "currentLang=0\n";

// Returns 0 when stat fails, so callers can tell a missing file from a real inode. The number
// reveals a rewrite even if the content stayed the same: a store saved as a new file and renamed
// over the old one gets a different inode, which comparing bytes would not show.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// The settings window of a real main window, with Browser's store in a private config folder.
class SettingsWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // One context serves the whole suite: initTestCase makes it and cleanupTestCase releases it,
    // while browsers and windows come and go for each test.
    std::unique_ptr<QCefContext> m_context;
    LoopbackServer m_server;
    std::unique_ptr<Browser> m_browser;
    // A plain pointer that cleanup deletes by hand before it resets m_browser. Nothing resets it
    // on its own, so cleanup also sets it back to null.
    MainWindow *m_window = nullptr;

    // This path and the autostart one lie under the folder that initTestCase puts in
    // XDG_CONFIG_HOME, so the three must change together.
    QString storePath() const { return m_home.filePath(QStringLiteral("config/BREVANTA/Tarvik.conf")); }
    QString autostartPath() const { return m_home.filePath(QStringLiteral("config/autostart/Tarvik.desktop")); }
    // Lies below the cache path that initTestCase gives to QCefConfig, not below the config
    // folder.
    QString loginStorePath() const { return m_home.filePath(QStringLiteral("cache/databases/Databases.db")); }

    // A file that cannot be opened reads as empty, the same as an empty file. A caller that needs
    // the file to exist must check for that, as clearingBrowsingData does with its login store.
    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray storeBytes() const { return fileBytes(storePath()); }

    // "group/key=value" for every stored key; protected values read "<protected>".
    QStringList storeEntries() const
    {
        // Reads through QSettings rather than from raw text, so the entries compare by key and
        // value, whatever the layout of the file.
        QSettings store(storePath(), QSettings::IniFormat);
        QStringList entries;
        for (const QString &key : store.allKeys()) {
            // A protected value is replaced by a fixed marker because a test cannot predict the
            // protected text, only that the value is protected.
            const QString value = store.value(key).toString();
            entries << key + QLatin1Char('=')
                               + (DataProtection::isProtected(value) ? QStringLiteral("<protected>") : value);
        }
        return entries;
    }

    // Puts the given text in place as the store and then starts the client on it. A test that
    // needs other settings passes its own text, as folderChooser does by appending a group to
    // kStore.
    void startClient(const QByteArray &store = kStore)
    {
        // Opening a file for writing does not create missing folders, and the private config
        // folder starts out without them.
        QDir().mkpath(QFileInfo(storePath()).path());
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(store);
        file.close();
        // Made only after the store is closed, so the text is completely on disk before the client
        // starts.
        m_browser = std::make_unique<Browser>();
        m_window = m_browser->createWindow(MainWindow::SingleView, true);
        setMainWindow(m_window);
        m_window->load(QUrl(appSettings()->defaultMainPage));
        // Waiting for the main page here means later page loads and server requests in a test do
        // not mix with this first one.
        QCOMPARE(waitForLoad(m_window->currentView()), 200);
    }

    // May return null, which callers check when they depend on the window. It waits for exposure
    // and activation because clicks need a laid out window and xdotool keys go to the window that
    // has the focus. A window that does not become active gives only a warning, since many tests
    // use just the mouse.
    SysSettingWindow *openSettings()
    {
        m_window->openSettingsWindow();
        SysSettingWindow *settings = m_window->settingsWindow();
        if (settings && QTest::qWaitForWindowExposed(settings)) {
            settings->activateWindow();
            if (!QTest::qWaitForWindowActive(settings))
                qWarning("the settings window did not become active");
        }
        return settings;
    }

    // Clicks the page list row of the page that holds widget, as the user would.
    static void showPageOf(SysSettingWindow *settings, QWidget *widget)
    {
        auto *stack = settings->findChild<QStackedWidget *>(QStringLiteral("stackedSelect"));
        auto *list = settings->findChild<QListWidget *>(QStringLiteral("listSetting"));
        // Climbs from the widget through its parents until it meets a direct page of the stack;
        // indexOf gives -1 for everything in between. List rows and stack pages share one
        // numbering, so chkAllowSavePw, on the page titled 其他, leads to row 7. A widget outside
        // the stack runs out of parents and nothing is clicked.
        for (QWidget *page = widget; page; page = page->parentWidget()) {
            const int row = stack->indexOf(page);
            if (row < 0)
                continue;
            // visualItemRect is in viewport coordinates, so the click has to go to the viewport
            // and not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
            QCOMPARE(stack->currentIndex(), row);
            return;
        }
    }

    // Looks a control up by object name and type. A wrong name or type gives null, and the warning
    // names the control that was asked for.
    template<typename T> static T *control(SysSettingWindow *settings, const QString &name)
    {
        T *widget = settings->findChild<T *>(name);
        if (!widget)
            qWarning("no control %s", qPrintable(name));
        return widget;
    }

    // Brings the button's page to the front first, since a user could not click a button on a
    // hidden page. It works for check boxes, radio buttons and push buttons alike, as they share
    // QAbstractButton.
    static void click(SysSettingWindow *settings, const QString &name)
    {
        auto *button = control<QAbstractButton>(settings, name);
        QVERIFY(button);
        showPageOf(settings, button);
        // Check boxes and radio buttons react only over their indicator and label, not over the
        // empty space of a stretched widget. Six pixels from the left edge hits the indicator,
        // where the centre could miss.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The environment has to be set before the context and the first browser exist, because
        // the standard config and data locations are worked out from it. Otherwise the tests would
        // touch the real user's settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("TARVIK_KEYRING", "off");
        m_server.addPage("/", "<html><head><title>Main page</title></head><body>main</body></html>");
        // The script sets the title after the cookie, so a test that sees the title "cookie set"
        // knows the cookie was written. With max-age it is a persistent cookie, not a session one.
        m_server.addPage("/cookie", "<html><body><script>document.cookie = 'visit=1; max-age=3600';"
                                    "document.title = 'cookie set';</script></body></html>");
        m_server.addPage("/echo", "<html><head><title>echo</title></head><body>echo</body></html>");
        // The port of the loopback server is known only at run time, so the address is handed over
        // through the environment.
        qputenv("TARVIK_SERVICE_URL", m_server.url("/").toString().toUtf8());

        QCefConfig config;
        config.setCachePath(m_home.filePath(QStringLiteral("cache")));
        m_context = std::make_unique<QCefContext>(qApp, 0, nullptr, &config);
        startWebChannelServer();
    }

    // Runs after every test function and after each data row. The window goes before the browser
    // that created it, and the main window pointer is cleared so it does not dangle.
    void cleanup()
    {
        delete m_window;
        m_window = nullptr;
        setMainWindow(nullptr);
        m_browser.reset();
        QTest::qWait(50); // views and dialogs closed with deleteLater
        // Files are removed last, after the event loop has run the pending deletions, so anything
        // written during teardown is removed too.
        QFile::remove(storePath());
        QFile::remove(autostartPath());
    }

    // Releases the context at a fixed point, after the last cleanup, rather than leaving it to the
    // destruction of the test object.
    void cleanupTestCase() { m_context.reset(); }

    void opensOnTheFirstPageWithItsControls()
    {
        startClient();
        SysSettingWindow *settings = openSettings();
        QVERIFY(settings);
        QCOMPARE(settings->objectName(), QStringLiteral("SysSettingWindow"));
        QCOMPARE(settings->windowTitle(), QStringLiteral("系统设置"));
        QCOMPARE(settings->size(), QSize(720, 460));
        QCOMPARE(settings->minimumSize(), QSize(640, 200));
        QVERIFY(!settings->isModal());
        QVERIFY(!(settings->windowFlags() & Qt::WindowContextHelpButtonHint));
        // Closing destroys the window, which is why tests that close it hold it in a QPointer and
        // wait for that to turn null.
        QVERIFY(settings->testAttribute(Qt::WA_DeleteOnClose));

        auto *list = control<QListWidget>(settings, QStringLiteral("listSetting"));
        const QStringList rows {"通用设置", "网络代理", "下载", "隐私", "热键", "软件更新", "字体", "其他"};
        QCOMPARE(list->count(), rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            QCOMPARE(list->item(row)->text(), rows.at(row));
            // Row 6, 字体, is in the list but hidden. It still counts, so 其他 stays row 7 and keeps
            // matching its page in the stack.
            QCOMPARE(list->isRowHidden(row), row == 6);
        }
        QCOMPARE(list->width(), 170);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(control<QStackedWidget>(settings, QStringLiteral("stackedSelect"))->currentIndex(), 0);
        QCOMPARE(control<QLabel>(settings, QStringLiteral("labelTop"))->text(), QStringLiteral("通用设置"));
        QVERIFY(control<QLabel>(settings, QStringLiteral("labelTop"))->font().bold());
        QCOMPARE(control<QLabel>(settings, QStringLiteral("labelVersion"))->text(), QStringLiteral("1.9.4"));
        // An auto-default button in a dialog is pressed by Enter, so typing Enter in a line edit
        // could otherwise apply the settings.
        QVERIFY(!control<QPushButton>(settings, QStringLiteral("btnApply"))->autoDefault());

        // Filled from the store: the manual proxy of kStore, the defaults elsewhere.
        QVERIFY(control<QRadioButton>(settings, QStringLiteral("radioManualConfig"))->isChecked());
        // proxyType=1 in kStore is shown as SOCKS5.
        QCOMPARE(control<QComboBox>(settings, QStringLiteral("comboxProxyType"))->currentText(),
                 QStringLiteral("SOCKS5"));
        QCOMPARE(control<QLineEdit>(settings, QStringLiteral("lineEditProxyPort"))->text(), QStringLiteral("3128"));
        QVERIFY(control<QLineEdit>(settings, QStringLiteral("lineEditProxyHost"))->isEnabled());
        QCOMPARE(control<QLineEdit>(settings, QStringLiteral("lineEditProxyPasswd"))->echoMode(), QLineEdit::Password);
        QVERIFY(control<QCheckBox>(settings, QStringLiteral("chkEnableNotice"))->isChecked());
        QVERIFY(!control<QCheckBox>(settings, QStringLiteral("chkExitOnClose"))->isChecked());
        // kStore has no entry for the update mode, so this checks a default and not a stored
        // value.
        QVERIFY(control<QRadioButton>(settings, QStringLiteral("radioAutoDownUpdate"))->isChecked());
        QCOMPARE(control<QLineEdit>(settings, QStringLiteral("lineEditOpenSoftKey"))->text(),
                 QStringLiteral("Ctrl+Alt+R"));

        // A row shows its page under its own title.
        showPageOf(settings, control<QWidget>(settings, QStringLiteral("chkAllowSavePw")));
        QCOMPARE(control<QLabel>(settings, QStringLiteral("labelTop"))->text(), QStringLiteral("其他"));

        // The proxy fields follow "手动配置" and keep what they hold.
        click(settings, QStringLiteral("radioNoUseProxy"));
        QVERIFY(!control<QLineEdit>(settings, QStringLiteral("lineEditProxyHost"))->isEnabled());
        QVERIFY(!control<QComboBox>(settings, QStringLiteral("comboxProxyType"))->isEnabled());
        // The host must survive being disabled: the user can switch the proxy off and on again
        // without typing it anew.
        QCOMPARE(control<QLineEdit>(settings, QStringLiteral("lineEditProxyHost"))->text(),
                 QStringLiteral("proxy.example"));
        click(settings, QStringLiteral("radioManualConfig"));
        QVERIFY(control<QLineEdit>(settings, QStringLiteral("lineEditProxyPasswd"))->isEnabled());
    }

    // Steps: "click:NAME", "type:NAME=TEXT" (replaces the text), "pick:NAME=INDEX" (combo box),
    // "apply", "confirm", "cancel", "reopen" (the menu's 设置 again), "mark" (compare from here).
    void applyWritesExactlyWhatChanged_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The comparison is between lists, so the order counts. Rows with several entries list
        // them sorted by group and key, as the store returns them.
        QTest::addColumn<QStringList>("changed"); // entries that differ from the marked store
        QTest::addColumn<bool>("written"); // whether the store file was written at all
        QTest::addColumn<bool>("open");

        // Two clicks bring the box back to its stored value, so Apply has no difference to save
        // and must leave the file untouched.
        QTest::newRow("box toggled twice") << QStringList {"click:chkExitOnClose", "click:chkExitOnClose", "apply"}
                                           << QStringList() << false << true;
        QTest::newRow("box toggled once") << QStringList {"click:chkExitOnClose", "apply"}
                                          << QStringList {"GeneralSettings/isQuitWhenClose=true"} << true << true;
        // The mark is taken between Apply and Confirm, so the first write is not counted. Confirm
        // then finds nothing left to save and only closes the window.
        QTest::newRow("apply then confirm writes nothing the second time")
                << QStringList {"click:chkEnableNoticeVoice", "apply", "mark", "confirm"} << QStringList() << false
                << false;
        QTest::newRow("confirm without edits") << QStringList {"confirm"} << QStringList() << false << false;
        // The edit box keeps the typed spaces; they are gone only in the stored value.
        QTest::newRow("manual proxy host, trimmed")
                << QStringList {"type:lineEditProxyHost= other.example ", "apply"}
                << QStringList {"NetworkProxySettings/proxyHost=other.example"} << true << true;
        // The new host is typed, but the mode is no longer manual at Apply. Only proxyMode goes
        // from 2 to 0, and the stored host stays proxy.example.
        QTest::newRow("manual to no proxy keeps the manual values")
                << QStringList {"type:lineEditProxyHost=other.example", "click:radioNoUseProxy", "apply"}
                << QStringList {"NetworkProxySettings/proxyMode=0"} << true << true;
        // The first window stores mode 0 and closes. The mark comes after reopening, so the one
        // expected difference is the mode returning to 2; a lost host or port would show up as
        // another entry.
        QTest::newRow("manual again in a later window keeps them too")
                << QStringList {"click:radioNoUseProxy",   "confirm", "reopen", "mark",
                                "click:radioManualConfig", "apply"}
                << QStringList {"NetworkProxySettings/proxyMode=2"} << true << true;
        // The box accepts the letter, and text that is not wholly a number is stored as port 0,
        // replacing 3128.
        QTest::newRow("non-numeric port") << QStringList {"type:lineEditProxyPort=80a", "apply"}
                                          << QStringList {"NetworkProxySettings/proxyPort=0"} << true << true;
        // kStore has no password entry, so the whole entry is new. storeEntries shows it as the
        // marker only if the stored value is protected.
        QTest::newRow("password only protected")
                << QStringList {"type:lineEditProxyPasswd=s3cret-Pw", "apply"}
                << QStringList {"NetworkProxySettings/proxyPassword=<protected>"} << true << true;
        QTest::newRow("no proxy ignores the manual fields")
                << QStringList {"type:lineEditProxyHost=other.example", "type:lineEditProxyPort=1",
                                "click:radioUseBrowserSetting", "apply"}
                << QStringList {"NetworkProxySettings/proxyMode=1"} << true << true;
        // Covers five settings in four groups with a single Confirm. allowSavePassword goes from
        // true to false and currentLang from 0 to 2, while the multi-tab, quick search and update
        // mode entries are not in kStore and appear for the first time.
        QTest::newRow("several groups at once")
                << QStringList {"click:chkAllowSavePw",   "click:chkQuickSearch",   "click:radioNoticeUpdate",
                                "pick:comboxLanguages=2", "click:chkEnableMutiTab", "confirm"}
                << QStringList {"GeneralSettings/isMultiTab=true", "OtherSettings/allowSavePassword=false",
                                "OtherSettings/currentLang=2", "ShortCutSettings/enableQuickSearch=true",
                                "SoftwareUpdateSettings/updateMode=1"}
                << true << false;
        QTest::newRow("cancel discards") << QStringList {"click:chkExitOnClose", "type:lineEditProxyHost=other.example",
                                                         "cancel"}
                                         << QStringList() << false << false;
    }
    void applyWritesExactlyWhatChanged()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, changed);
        QFETCH(bool, written);
        QFETCH(bool, open);
        startClient();
        // A QPointer turns null when the window is deleted, which is how the test later tells an
        // open window from a closed one.
        QPointer<SysSettingWindow> settings = openSettings();
        QVERIFY(settings);

        // The content and the inode form the baseline and are always taken together: one shows
        // what changed, the other whether the file was written at all.
        QStringList before = storeEntries();
        ino_t inode = inodeOf(storePath());
        QVERIFY(inode != 0);
        for (const QString &step : steps) {
            // For "type:lineEditProxyHost= other.example " this gives the action "type", the
            // target "lineEditProxyHost" and the value " other.example " with its spaces. The
            // value runs from the first equals sign to the end, so the text may hold further ones.
            // Steps such as "apply" get an empty target and value.
            const QString action = step.section(QLatin1Char(':'), 0, 0);
            const QString target = step.section(QLatin1Char(':'), 1).section(QLatin1Char('='), 0, 0);
            const QString value = step.section(QLatin1Char('='), 1);
            if (action == QLatin1String("click")) {
                click(settings, target);
            } else if (action == QLatin1String("type")) {
                auto *edit = control<QLineEdit>(settings, target);
                showPageOf(settings, edit);
                // With everything selected, the first typed character replaces the old text.
                edit->selectAll();
                QTest::keyClicks(edit, value);
                QCOMPARE(edit->text(), value);
            } else if (action == QLatin1String("pick")) {
                auto *box = control<QComboBox>(settings, target);
                showPageOf(settings, box);
                box->setCurrentIndex(value.toInt());
            } else if (action == QLatin1String("apply") || action == QLatin1String("confirm")
                       || action == QLatin1String("cancel")) {
                const QString name = action == QLatin1String("apply")     ? "btnApply"
                                     : action == QLatin1String("confirm") ? "btnConfirm"
                                                                          : "btnCancel";
                QTest::mouseClick(control<QPushButton>(settings, name), Qt::LeftButton);
            } else if (action == QLatin1String("reopen")) {
                // The old window has to be gone first, because opening the settings while one is
                // still there raises that same window instead of making a new one.
                QTRY_VERIFY(!settings);
                settings = openSettings();
                QVERIFY(settings);
            } else if (action == QLatin1String("mark")) {
                before = storeEntries();
                inode = inodeOf(storePath());
            }
        }

        const QStringList after = storeEntries();
        QStringList differ;
        // An entry counts as different when its key is new or its value changed, since key and
        // value are compared as one string.
        for (const QString &entry : after)
            if (!before.contains(entry))
                differ << entry;
        QCOMPARE(differ, changed);
        QCOMPARE(inodeOf(storePath()) != inode, written);
        // Searches the raw bytes, so the plain password would be found wherever in the file it
        // stood.
        QVERIFY(!storeBytes().contains("s3cret-Pw"));
        // Deletion after Confirm or Cancel may need the event loop, so the state is polled and not
        // read once.
        QTRY_COMPARE(!settings.isNull(), open);

        // The record holds what the store holds.
        AppSettings reloaded;
        // Loads the file into a separate record, so a value that reached only the file or only the
        // running client shows up as a mismatch.
        SettingsStore::load(reloaded);
        const AppSettings *s = appSettings();
        QCOMPARE(reloaded.isQuitWhenClose, s->isQuitWhenClose);
        QCOMPARE(reloaded.proxyMode, s->proxyMode);
        QCOMPARE(reloaded.proxyHost, s->proxyHost);
        QCOMPARE(reloaded.proxyPort, s->proxyPort);
        QCOMPARE(reloaded.proxyPassword, s->proxyPassword);
        QCOMPARE(reloaded.currentLang, s->currentLang);
        QCOMPARE(reloaded.allowSavePassword, s->allowSavePassword);
    }

    // Keys typed through the X server (XTEST), as a keyboard types them.
    void hotkeyCapture_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Ctrl+Shift+K") << "ctrl+shift+k"
                                      << "Ctrl+Shift+K";
        // A modifier with no other key is not a usable combination, so it clears the stored
        // Ctrl+Alt+R. Apply then saves the empty text.
        QTest::newRow("Ctrl alone empties the box") << "Control_L"
                                                    << "";
        QTest::newRow("F5 alone") << "F5"
                                  << "F5";
        // Alt is pressed before Shift here, yet the box shows Shift first: the display does not
        // depend on the order of pressing.
        QTest::newRow("Shift and Alt in the fixed order") << "alt+shift+k"
                                                          << "Shift+Alt+K";
        // In a dialog Escape normally closes the window. Here the capture box has the focus and
        // must take the key, so the test also checks that the window is still there.
        QTest::newRow("Escape is captured, not closing") << "Escape"
                                                         << "Esc";
    }
    void hotkeyCapture()
    {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        startClient();
        QPointer<SysSettingWindow> settings = openSettings();
        auto *box = control<QLineEdit>(settings, QStringLiteral("lineEditOpenSoftKey"));
        showPageOf(settings, box);
        box->setFocus(Qt::OtherFocusReason);
        // xdotool sends its keys to whatever has the focus, so they must not be sent before the
        // box has it.
        QTRY_VERIFY(box->hasFocus());
        // The call blocks until xdotool ends, and the keys are handled afterwards while the next
        // line polls. A missing xdotool gives a negative result and fails the comparison.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}), 0);
        QTRY_COMPARE(box->text(), shown);
        QVERIFY(settings);
        // Capturing changes only the box. The setting in use stays as it was until Apply.
        QCOMPARE(appSettings()->openSoftware, QStringLiteral("Ctrl+Alt+R"));

        QTest::mouseClick(control<QPushButton>(settings, QStringLiteral("btnApply")), Qt::LeftButton);
        QCOMPARE(appSettings()->openSoftware, shown);
        QSettings store(storePath(), QSettings::IniFormat);
        QCOMPARE(store.value(QStringLiteral("ShortCutSettings/openSoftware")).toString(), shown);
    }

    // The global hotkey would take its own combination before the capture box saw it.
    void captureTakesTheRegisteredCombination()
    {
        startClient();
        // Claims the stored Ctrl+Alt+R with the system, so that there is a registration for the
        // capture box to compete with.
        m_window->registerHotkeys();
        GlobalHotkeys *hotkeys = m_window->hotkeys();
        QVERIFY(hotkeys->isRegistered(GlobalHotkeys::OpenSoftware));
        QPointer<SysSettingWindow> settings = openSettings();
        auto *box = control<QLineEdit>(settings, QStringLiteral("lineEditOpenSoftKey"));
        showPageOf(settings, box);
        box->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(box->hasFocus());
        // Focus alone must release the hotkey, before a key is pressed.
        QVERIFY(!hotkeys->isRegistered(GlobalHotkeys::OpenSoftware));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+k")}),
                 0);
        QTRY_COMPARE(box->text(), QStringLiteral("Ctrl+Shift+K"));
        // Ctrl+Alt+R is the combination that was registered. It reaches the box only because the
        // registration is suspended while the box has the focus.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+r")}),
                 0);
        QTRY_COMPARE(box->text(), QStringLiteral("Ctrl+Alt+R"));

        // Leaving the box gives the hotkey back.
        control<QPushButton>(settings, QStringLiteral("btnApply"))->setFocus(Qt::TabFocusReason);
        // Checked at once, without polling, so the hotkey has to be registered again while the
        // focus change itself is handled.
        QVERIFY(hotkeys->isRegistered(GlobalHotkeys::OpenSoftware));
    }

    // The privacy page lists what sites were allowed or refused; one row can be forgotten.
    void sitePermissionsAreListedAndForgottenOneByOne()
    {
        // Dropping the path leaves scheme, host and port, the part that identifies a site.
        const QUrl service = m_server.url("/").adjusted(QUrl::RemovePath);
        SitePermissions::remember(service, PageFeature::Microphone, true);
        SitePermissions::remember(service, PageFeature::Camera, false);
        startClient();
        SysSettingWindow *settings = openSettings();
        QVERIFY(settings);
        auto *rows = control<QTreeWidget>(settings, QStringLiteral("treeSitePermissions"));
        QVERIFY(rows);
        showPageOf(settings, rows);
        QVERIFY(rows->isVisible());
        const QString site = QStringLiteral("127.0.0.1:%1").arg(service.port());
        // The rows are expected with the microphone before the camera, the order in which the
        // decisions were remembered above.
        QCOMPARE(rows->topLevelItemCount(), 2);
        QCOMPARE(rows->topLevelItem(0)->text(0), site);
        QCOMPARE(rows->topLevelItem(0)->text(1), QStringLiteral("麦克风"));
        QCOMPARE(rows->topLevelItem(0)->text(2), QStringLiteral("允许"));
        QCOMPARE(rows->topLevelItem(1)->text(1), QStringLiteral("摄像头"));
        QCOMPARE(rows->topLevelItem(1)->text(2), QStringLiteral("拒绝"));

        auto *forget = control<QPushButton>(settings, QStringLiteral("btnForgetSitePermission"));
        // The button needs a selected row, and a freshly opened page has none.
        QVERIFY(!forget->isEnabled());
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->topLevelItem(1)).center());
        QVERIFY(forget->isEnabled());
        QTest::mouseClick(forget, Qt::LeftButton);
        // A forgotten decision goes back to asking, which differs from the refusal stored before.
        // The microphone's decision must remain, as only the selected row is dropped.
        QCOMPARE(SitePermissions::decide(service, PageFeature::Camera), SitePermissions::Decision::Ask);
        QCOMPARE(SitePermissions::decide(service, PageFeature::Microphone), SitePermissions::Decision::Grant);
        QCOMPARE(rows->topLevelItemCount(), 1);
        QCOMPARE(rows->topLevelItem(0)->text(1), QStringLiteral("麦克风"));
        // Cleanup does not clear site decisions, so the test removes the remaining one itself.
        QVERIFY(SitePermissions::clearAll());
    }

    void escapeClosesAndTheMenuOpensAFreshWindow()
    {
        startClient();
        QPointer<SysSettingWindow> first = openSettings();
        QVERIFY(first);
        // An edit that is not applied, so the checks below can show that Escape discards it.
        click(first, QStringLiteral("chkExitOnClose"));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        QTRY_VERIFY(!first);
        QVERIFY(!m_window->settingsWindow());
        QVERIFY(!appSettings()->isQuitWhenClose);

        QAction *menuEntry = nullptr;
        // Entries of the menu bar without a submenu are stepped over by using an empty list.
        for (QAction *action : m_window->menuBar()->actions())
            for (QAction *entry : action->menu() ? action->menu()->actions() : QList<QAction *>())
                if (entry->text() == QStringLiteral("设置"))
                    menuEntry = entry;
        QVERIFY(menuEntry);
        QCOMPARE(menuEntry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        menuEntry->trigger();
        QPointer<SysSettingWindow> second = m_window->settingsWindow();
        QVERIFY(second);
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // The new window is filled from the settings in use, so the box ticked in the first window
        // is clear again.
        QVERIFY(!control<QCheckBox>(second, QStringLiteral("chkExitOnClose"))->isChecked());
        QCOMPARE(control<QLabel>(second, QStringLiteral("labelTop"))->text(), QStringLiteral("通用设置"));

        // While it is open, 设置 (the menu or the tray) raises the same window.
        QAction *trayEntry = nullptr;
        QVERIFY(m_window->tray()->icon());
        for (QAction *entry : m_window->tray()->icon()->contextMenu()->actions())
            if (entry->text() == QStringLiteral("设置"))
                trayEntry = entry;
        QVERIFY(trayEntry);
        // Brings the main window to the front first. Otherwise the settings window would still be
        // active and the last check would pass without anything being raised.
        m_window->activateWindow();
        trayEntry->trigger();
        menuEntry->trigger();
        QCOMPARE(m_window->settingsWindow(), second.data());
        // Comparing the pointer alone would miss a second window left beside the first, so the
        // windows are counted as well.
        QCOMPARE(m_window->findChildren<SysSettingWindow *>().size(), 1);
        QTRY_COMPARE(QApplication::activeWindow(), second.data());
    }

    void closingTheMainWindowIntoTheTrayDeletesIt()
    {
        startClient();
        QPointer<SysSettingWindow> settings = openSettings();
        QVERIFY(settings);
        // close() returns false because the close is refused and the window only hides; kStore has
        // isQuitWhenClose=false.
        QVERIFY(!m_window->close()); // hides into the tray
        // Read without waiting: the settings window must be deleted by the time close() returns,
        // not later from the event loop.
        QVERIFY(!settings);
        QVERIFY(!m_window->settingsWindow());
        // The hidden main window must still be able to open a new settings window.
        m_window->openSettingsWindow();
        QVERIFY(m_window->settingsWindow());
    }

    void autostartEntryFollowsTheBox()
    {
        startClient();
        SysSettingWindow *settings = openSettings();
        click(settings, QStringLiteral("chkAutoRun"));
        // Ticking the box has no effect on disk until Apply.
        QVERIFY(!QFile::exists(autostartPath()));
        QTest::mouseClick(control<QPushButton>(settings, QStringLiteral("btnApply")), Qt::LeftButton);

        // A desktop entry has the same group and key layout as an INI file, so QSettings can read
        // it.
        QSettings entry(autostartPath(), QSettings::IniFormat);
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Type")).toString(), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Exec")).toString(),
                 QCoreApplication::applicationFilePath() + QStringLiteral(" --autostart"));
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {autostartPath()});
        QVERIFY(validate.waitForFinished(10000));
        // Output alone is also a failure, because the validator can print a hint or warning and
        // still exit with 0. The channels are merged so that a message on either one is noticed.
        QVERIFY2(validate.exitCode() == 0 && validate.readAll().trimmed().isEmpty(),
                 "desktop-file-validate complained");
        QSettings store(storePath(), QSettings::IniFormat);
        QCOMPARE(store.value(QStringLiteral("GeneralSettings/isAutoRun")).toBool(), true);

        click(settings, QStringLiteral("chkAutoRun"));
        QTest::mouseClick(control<QPushButton>(settings, QStringLiteral("btnConfirm")), Qt::LeftButton);
        QVERIFY(!QFile::exists(autostartPath()));
        // This object was opened before the second change, so it has to read the file again to see
        // the new value.
        store.sync();
        QCOMPARE(store.value(QStringLiteral("GeneralSettings/isAutoRun")).toBool(), false);
    }

    void folderChooser_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("cancel") << false;
        QTest::newRow("choose") << true;
    }
    void folderChooser()
    {
        QFETCH(bool, choose);
        const QString start = m_home.filePath(QStringLiteral("downloads"));
        const QString other = m_home.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(start) && QDir().mkpath(other));
        // kStore ends with a line break, so the added group starts on a line of its own.
        startClient(kStore + "[DownloadSettings]\ndownloadPath=" + start.toUtf8() + "\n");
        SysSettingWindow *settings = openSettings();
        auto *box = control<QLineEdit>(settings, QStringLiteral("lineEditDownloadDir"));
        QCOMPARE(box->text(), start);

        QString title, shownFolder;
        bool foldersOnly = false, asked = false;
        // Set up before the click because the click does not return while the modal dialog is
        // open; the timer fires inside the dialog's own event loop. If no dialog is up after 500
        // ms, asked stays false and the test fails there.
        QTimer::singleShot(500, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            asked = true;
            title = dialog->windowTitle();
            shownFolder = dialog->directory().absolutePath();
            foldersOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
            if (choose) {
                dialog->setDirectory(other);
                // accept() is protected in QFileDialog but public in QDialog. The call through the
                // base class is virtual, so the file dialog's own version still runs.
                static_cast<QDialog *>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
        click(settings, QStringLiteral("btnChooseDownloadDir"));
        QTRY_VERIFY(asked);
        QCOMPARE(title, QStringLiteral("选择文件夹"));
        QCOMPARE(shownFolder, start);
        QVERIFY(foldersOnly);
        QCOMPARE(box->text(), choose ? other : start);
        // The chosen folder is only in the box so far; the setting follows with Apply.
        QCOMPARE(appSettings()->downloadPath, start);

        QTest::mouseClick(control<QPushButton>(settings, QStringLiteral("btnApply")), Qt::LeftButton);
        QCOMPARE(appSettings()->downloadPath, choose ? other : start);
        QSettings store(storePath(), QSettings::IniFormat);
        QCOMPARE(store.value(QStringLiteral("DownloadSettings/downloadPath")).toString(), choose ? other : start);
    }

    void clearingBrowsingData()
    {
        startClient();
        QVERIFY(m_browser->database()->saveLoginInfo(QStringLiteral("li"), QStringLiteral("pw-1")));
        // A byte copy of the login store, compared at the end to show that clearing browsing data
        // did not touch it.
        const QByteArray logins = fileBytes(loginStorePath());
        QVERIFY(!logins.isEmpty());
        WebView *view = m_window->currentView();
        QCOMPARE(waitForLoad(view, m_server.url("/cookie")), 200);
        QTRY_COMPARE(view->enginePage()->title(), QStringLiteral("cookie set"));
        QCOMPARE(waitForLoad(view, m_server.url("/echo")), 200);
        // Proves that the cookie is really sent before the clearing starts; without this, its
        // absence later would mean nothing.
        QCOMPARE(m_server.requests().last().headers.value("cookie"), QByteArray("visit=1"));

        SysSettingWindow *settings = openSettings();
        QStringList box;
        QStringList question;
        // Answers the question with answer, then records and closes the success box.
        std::function<void(const QString &)> answerBoxes = [&](const QString &answer) {
            // The answer is captured by value because the timer fires after the call has returned.
            // The other locals are captured by reference, so a timer must not outlive the test
            // function.
            QTimer::singleShot(300, this, [&, answer] {
                auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!message)
                    return;
                // Only the success box has an Ok button, so this tells the two boxes apart.
                if (message->button(QMessageBox::Ok)) {
                    box = QStringList {message->windowTitle(), message->text()};
                    message->button(QMessageBox::Ok)->click();
                    return;
                }
                question = QStringList {message->windowTitle(), message->text()};
                QCOMPARE(message->defaultButton(), message->button(QMessageBox::No));
                for (QAbstractButton *button : message->buttons())
                    if (button->text() == answer)
                        button->click();
                // The next timer is set only after a yes, to meet the success box that follows the
                // question. After a no, no second box is expected.
                if (answer == QStringLiteral("是"))
                    answerBoxes(answer);
            });
        };
        auto answerSuccessBox = [&] { answerBoxes(QStringLiteral("是")); };
        const QString signsOut = QStringLiteral("清除 Cookie 及网站数据后将退出当前登录。确定清除所选的浏览数据吗？");

        // Nothing ticked: the button waits for a choice, and nothing is cleared or shown.
        auto *clearButton = settings->findChild<QPushButton *>(QStringLiteral("btnClearBrowserData"));
        QVERIFY(clearButton && !clearButton->isEnabled());
        answerSuccessBox();
        // The button is disabled, so the click must do nothing.
        click(settings, QStringLiteral("btnClearBrowserData"));
        // Longer than the 300 ms timer, which fires here, finds no box and ends. Otherwise it
        // would still be pending and could answer a box of a later step.
        QTest::qWait(600);
        QCOMPARE(box, QStringList());

        click(settings, QStringLiteral("chkCookieSiteData"));
        QVERIFY(clearButton->isEnabled());
        // Answered No, the question clears nothing: the cookie is still sent.
        answerBoxes(QStringLiteral("否"));
        click(settings, QStringLiteral("btnClearBrowserData"));
        QTRY_COMPARE(question, (QStringList {"清除浏览数据", signsOut}));
        QTest::qWait(600);
        QCOMPARE(box, QStringList());
        // The query makes it a new address while still reaching the /echo page, and the server's
        // last request shows whether the cookie went along.
        QCOMPARE(waitForLoad(view, m_server.url("/echo?kept")), 200);
        QCOMPARE(m_server.requests().last().headers.value("cookie"), QByteArray("visit=1"));

        question.clear();
        answerSuccessBox();
        click(settings, QStringLiteral("btnClearBrowserData"));
        QTRY_COMPARE(box, (QStringList {"清除浏览数据", "清除成功！"}));
        QCOMPARE(question, (QStringList {"清除浏览数据", signsOut}));
        // The cookie store works in the background.
        QTRY_VERIFY_WITH_TIMEOUT(waitForLoad(view, m_server.url("/echo?cookies")) == 200
                                         && !m_server.requests().last().headers.contains("cookie"),
                                 10000);
        QVERIFY(!m_context->isClearingHttpCache()); // the cache box was not ticked

        // Everything ticked: the engine's cache and visited links go too; a page asked for
        // while the engine finishes still loads, and the saved logins stay as they were.
        box.clear();
        click(settings, QStringLiteral("chkBrowsingHistory"));
        click(settings, QStringLiteral("chkCacheFile"));
        // The spy must exist before the click, or a quick signal would be missed.
        QSignalSpy cacheCleared(m_context.get(), &QCefContext::httpCacheCleared);
        answerSuccessBox();
        click(settings, QStringLiteral("btnClearBrowserData"));
        QTRY_COMPARE(box, (QStringList {"清除浏览数据", "清除成功！"}));
        view->navigate(m_server.url("/echo?after"));
        // The signal may already have come while the boxes were handled, and wait() notices only
        // later ones, so the count is looked at first.
        QVERIFY(cacheCleared.count() == 1 || cacheCleared.wait(20000));
        QTRY_COMPARE_WITH_TIMEOUT(view->currentUrl(), m_server.url("/echo?after"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(view->enginePage()->title(), QStringLiteral("echo"), 10000);
        // Another load after the engine has finished shows that the view still works normally.
        QCOMPARE(waitForLoad(view, m_server.url("/echo?next")), 200);

        QCOMPARE(fileBytes(loginStorePath()), logins);
        QList<LoginInfo> saved;
        // Equal bytes show that the file is unchanged; reading the login back shows that the
        // database can still be used.
        QVERIFY(m_browser->database()->getLoginInfoList(saved));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().name, QStringLiteral("li"));
        QCOMPARE(saved.first().password, QStringLiteral("pw-1"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included after it.
QCEFVIEW_TEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
