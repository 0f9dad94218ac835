// Writes one PNG per page of the settings window, as the window manager frames it:
//   settings_gallery OUTPUT_FOLDER
// Runs against a private settings file with a manual proxy and a few changed preferences.
#include "TestSupport.h"
#include "app/Browser.h"
#include "bridge/WebChannelServer.h"
#include "core/AppSettings.h"
#include "qcefview/QCefContext.h"
#include "settings/SysSettingWindow.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// Exit status 2 means the folder argument is missing, 1 that the settings file, the window or a
// picture failed, and 0 that each visible page was saved. Environment and settings file come
// first, then the engine context, then the window, because each later stage starts from what the
// earlier one left.
int main(int argc, char **argv)
{
    // Qt accepts this attribute only before the application object exists, and the web engine
    // needs it to share OpenGL contexts between its views.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QTemporaryDir home;
    // The temporary folder stands in for the user's config and data folders, so real preferences
    // are neither read nor changed. It is removed when home goes out of scope.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("TARVIK_KEYRING", "off");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings_gallery OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    QDir().mkpath(home.filePath(QStringLiteral("config/BREVANTA")));
    QFile store(home.filePath(QStringLiteral("config/BREVANTA/Tarvik.conf")));
    if (!store.open(QIODevice::WriteOnly))
        return 1;
    // The doubled backslashes put single ones into the file, the form in which QSettings reads the
    // folder name back.
    store.write("[GeneralSettings]\nisSysNoticeVoice=false\nisMultiTab=true\n"
                "[NetworkProxySettings]\nproxyMode=2\nproxyType=1\nproxyHost=proxy.example\nproxyPort=1080\n"
                "proxyUsername=liwei\n"
                "[DownloadSettings]\ndownloadPath=/home/liwei/\\x4e0b\\x8f7d\n" // QSettings escapes non-ASCII
                "[ShortCutSettings]\nopenSoftware=Ctrl+Shift+K\nenableOpenSoftware=true\n"
                "[SoftwareUpdateSettings]\nupdateMode=1\n"
                "[OtherSettings]\ncurrentLang=1\n");
    // Closing flushes the text to disk before the client reads it.
    store.close();

    LoopbackServer server;
    server.addPage("/", "<html><head><title>Tarvik</title></head><body></body></html>");
    qputenv("TARVIK_SERVICE_URL", server.url("/").toString().toUtf8());
    QCefConfig config;
    config.setCachePath(home.filePath(QStringLiteral("cache")));
    auto *context = new QCefContext(&app, 0, nullptr, &config);
    startWebChannelServer();

    int status = 0;
    {
        // The inner block ends the browser's life before the context is deleted below.
        Browser browser;
        MainWindow *window = browser.createWindow(MainWindow::SingleView, true);
        setMainWindow(window);
        window->openSettingsWindow();
        SysSettingWindow *settings = window->settingsWindow();
        if (!QTest::qWaitForWindowExposed(settings))
            return 1;
        settings->raise();
        settings->activateWindow();
        QTest::qWait(500);

        auto *list = settings->findChild<QListWidget *>(QStringLiteral("listSetting"));
        for (int row = 0; row < list->count(); ++row) {
            if (list->isRowHidden(row))
                continue;
            list->setCurrentRow(row);
            QTest::qWait(300);
            // The frame geometry includes the title bar, and grabbing from window 0, the screen,
            // captures it. Whatever covers the window would be in the picture too, hence the raise
            // above and the pause after each row change.
            const QRect frame = settings->frameGeometry();
            const QPixmap picture
                    = settings->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            // The list row doubles as the page index, so both must keep the same order. A hidden
            // row leaves a gap in the file numbers: with row 6 hidden, 5 is followed by 7.
            const QString page
                    = settings->findChild<QStackedWidget *>(QStringLiteral("stackedSelect"))->widget(row)->objectName();
            const QString file = QStringLiteral("%1/settings-%2-%3.png").arg(out).arg(row).arg(page);
            if (!picture.save(file)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                // One failed picture sets the exit status, but the remaining pages are still
                // written.
                status = 1;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
        }
        delete window;
        setMainWindow(nullptr);
    }
    delete context;
    return status;
}
