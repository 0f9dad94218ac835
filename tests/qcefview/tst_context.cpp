/*
 * Checks the browser context and its views against the real engine and a loopback server.
 * initTestCase fills one cache folder and one configuration and builds the single context from
 * them, which the later tests share. The tests for flag composing and the debugging address call
 * plain functions and do not use it. The others mostly open a page with loadedView and then look
 * at what the server received, what a script sees or what lies on disk. cleanupTestCase deletes
 * the context and checks the folder once more.
 */
#include "TestSupport.h"
#include "qcefview/EngineEnvironment.h"
#include "qcefview/QCefContext.h"
#include "qcefview/QCefView.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <memory>

namespace {

const char kUserAgent[] = "TarvikProbe/1.0";
// Stands in the login file before the engine starts and is compared byte for byte after a page has
// stored data.
const QByteArray kSavedLogins("saved logins stay as they are");

// Hidden entries are listed too, so a stray dot file also fails a comparison. Sorting by name
// allows comparing with a fixed list.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

class TestContext : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test knows these three by name: the first runs once before the tests, the second once
    // after them, and cleanup after each test function and each data row.
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void switchesKeepTheirOrder();
    void composeChromiumFlags_data();
    void composeChromiumFlags();
    void remoteDebuggingAddress_data();
    void remoteDebuggingAddress();

    void contextKeepsACopyOfTheConfig();
    void headersReachTheServer();
    void switchReachesTheEngine();
    void storageStaysInItsSubfolder();
    void pluginsFollowTheSharedSetting();
    void clearHttpCacheForgetsCachedResponses();
    void viewsLoadAgainAfterClearingHttpCache();
    void pagesLoadAfterClearingVisitedLinks();

private:
    std::unique_ptr<QCefView> loadedView(const QByteArray &path);

    QTemporaryDir m_cache;
    QCefConfig m_config;
    // Deleted by hand in cleanupTestCase, while the application and the cache folder still exist.
    QCefContext *m_context = nullptr;
    LoopbackServer m_server;
};

void TestContext::initTestCase()
{
    QVERIFY(m_cache.isValid());
    // The saved-login store lives here, beside the engine's folder.
    QVERIFY(QDir(m_cache.path()).mkpath(QStringLiteral("databases")));
    QFile logins(m_cache.filePath(QStringLiteral("databases/Databases.db")));
    QVERIFY(logins.open(QIODevice::WriteOnly));
    logins.write(kSavedLogins);
    logins.close();

    // The configuration has to be complete before the context is built below, because the context
    // works from its own copy.
    m_config.setUserAgent(QString::fromLatin1(kUserAgent));
    m_config.setAcceptLanguageList(QStringLiteral("zh-CN"));
    m_config.setCachePath(m_cache.path());
    m_config.setBridgeObjectName(QStringLiteral("webobj"));
    m_config.addCommandLineSwitch(QStringLiteral("disable-spell-checking"));
    m_config.addCommandLineSwitchWithValue(QStringLiteral("js-flags"), QStringLiteral("--expose-gc"));
    // What the application object left of the program's arguments goes on to the engine;
    // a debugging switch among them does not.
    static char program[] = "tst_context", canvas[] = "--disable-reading-from-canvas",
                debugging[] = "--remote-debugging-port=9229", plain[] = "not-a-switch";
    // Static, so that the array and its strings stay valid after this function returns. The count
    // passed below is 4 and leaves out the closing null.
    static char *arguments[] = {program, canvas, debugging, plain, nullptr};
    m_context = new QCefContext(qApp, 4, arguments, &m_config);

    // The page sets a cookie that lasts and a local storage entry, which gives the engine
    // something to write to disk.
    m_server.addPage("/probe", "<html><head><title>Probe</title></head><body>"
                               "<script>document.cookie = 'probe=1; max-age=3600';"
                               "localStorage.setItem('probe', '1');</script></body></html>");
    // The title changes only once the fetched text has arrived, so a test can wait for
    // "fetched:cached" to know that the script is through.
    m_server.addPage("/fetch", "<html><body><script>"
                               "fetch('/cached.txt').then(function(r){return r.text();})"
                               ".then(function(t){document.title = 'fetched:' + t;});"
                               "</script></body></html>");
    // max-age=3600 lets the engine answer from its cache for an hour, so a repeated fetch does not
    // reach the server until the cache is cleared.
    m_server.addResource("/cached.txt", "text/plain", "cached", "Cache-Control: max-age=3600\r\n");
}

void TestContext::cleanupTestCase()
{
    // The context must go first: the next check expects instance() to be null, and the folder is
    // then listed as the context leaves it.
    delete m_context;
    QCOMPARE(QCefContext::instance(), nullptr);
    QCOMPARE(entries(m_cache.path()), (QStringList {QStringLiteral("databases"), QStringLiteral("engine")}));
}

void TestContext::cleanup()
{
    // Views held by a unique_ptr are gone once the test function has returned; this removes any
    // other top-level window that is left.
    for (QWidget *widget : QApplication::topLevelWidgets())
        delete widget;
}

// Shows the view before loading, so the page gets a real, exposed window. Returns null unless the
// status is 200, which callers must check before using the view.
std::unique_ptr<QCefView> TestContext::loadedView(const QByteArray &path)
{
    auto view = std::make_unique<QCefView>(QString(), QCefSetting::defaultProfile());
    showInWindow(view.get());
    if (waitForLoad(view.get(), m_server.url(path)) != 200)
        return nullptr;
    return view;
}

void TestContext::switchesKeepTheirOrder()
{
    QCefConfig config;
    config.addCommandLineSwitch(QStringLiteral("enable-media-stream"));
    config.addCommandLineSwitchWithValue(QStringLiteral("renderer-process-limit"), QStringLiteral("1"));
    config.addCommandLineSwitch(QStringLiteral("disable-spell-checking"));
    QCOMPARE(config.commandLineSwitches(),
             (QStringList {QStringLiteral("enable-media-stream"), QStringLiteral("renderer-process-limit=1"),
                           QStringLiteral("disable-spell-checking")}));
}

void TestContext::composeChromiumFlags_data()
{
    QTest::addColumn<QString>("inherited");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("flags");

    QTest::newRow("nothing") << QString() << QStringList() << QString();
    QTest::newRow("switches in order") << QString()
                                       << QStringList {QStringLiteral("use-mock-keychain"),
                                                       QStringLiteral("renderer-process-limit=1")}
                                       << QStringLiteral("--use-mock-keychain --renderer-process-limit=1");
    // The inherited flags come first and the double space between them shrinks to one. Switches
    // gain their leading dashes here; the next row shows that dashes already present are not
    // doubled.
    QTest::newRow("after the inherited flags")
            << QStringLiteral("--enable-logging  --v=1") << QStringList {QStringLiteral("disable-features=A,B")}
            << QStringLiteral("--enable-logging --v=1 --disable-features=A,B");
    QTest::newRow("dashes given by the caller") << QString() << QStringList {QStringLiteral("--disable-spell-checking")}
                                                << QStringLiteral("--disable-spell-checking");
    // Debugging switches are dropped from both sources, the inherited flags and the configured
    // switches, and only --v=1 remains.
    QTest::newRow("no debugging port by switch") << QStringLiteral("--remote-debugging-port=9222 --v=1")
                                                 << QStringList {QStringLiteral("remote-debugging-address=0.0.0.0"),
                                                                 QStringLiteral("remote-debugging-port=1")}
                                                 << QStringLiteral("--v=1");
    // The flags form one string separated by spaces, so "/a b" would break into two. The whole
    // switch is left out, and the one after it still goes through.
    QTest::newRow("value with white space dropped")
            << QString() << QStringList {QStringLiteral("user-data-dir=/a b"), QStringLiteral("mute-audio")}
            << QStringLiteral("--mute-audio");
}

void TestContext::composeChromiumFlags()
{
    QFETCH(QString, inherited);
    QFETCH(QStringList, switches);
    QFETCH(QString, flags);
    QCOMPARE(EngineEnvironment::composeChromiumFlags(inherited, switches), flags);
}

// Of these rows only the exact text "1" together with a port other than 0 gives an address, and
// that address is on loopback. "true" counts as not opted in.
void TestContext::remoteDebuggingAddress_data()
{
    QTest::addColumn<QByteArray>("optIn");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("opted in") << QByteArray("1") << 34567 << QByteArray("127.0.0.1:34567");
    QTest::newRow("not set") << QByteArray() << 34567 << QByteArray();
    QTest::newRow("zero") << QByteArray("0") << 34567 << QByteArray();
    QTest::newRow("other text") << QByteArray("true") << 34567 << QByteArray();
    QTest::newRow("no port") << QByteArray("1") << 0 << QByteArray();
}

void TestContext::remoteDebuggingAddress()
{
    QFETCH(QByteArray, optIn);
    QFETCH(int, port);
    QFETCH(QByteArray, address);
    QCOMPARE(EngineEnvironment::remoteDebuggingAddress(optIn, quint16(port)), address);
}

void TestContext::contextKeepsACopyOfTheConfig()
{
    QCOMPARE(QCefContext::instance(), m_context);
    // Changes the original after the context was built; the context must still report the old
    // path. The last line puts the original back.
    m_config.setCachePath(QStringLiteral("/elsewhere"));
    QCOMPARE(m_context->cefConfig()->cachePath(), m_cache.path());
    QCOMPARE(m_context->cefConfig()->bridgeObjectName(), QStringLiteral("webobj"));
    m_config.setCachePath(m_cache.path());
}

void TestContext::headersReachTheServer()
{
    auto view = loadedView("/probe");
    QVERIFY(view);
    // The last request is the page itself only if nothing else was asked for after it. The path
    // check settles that before the headers are read.
    const LoopbackServer::Request request = m_server.requests().last();
    QCOMPARE(request.path, QByteArray("/probe"));
    QCOMPARE(request.headers.value("user-agent"), QByteArray(kUserAgent));
    // Only the start is compared, because the engine may add further languages or weights after
    // the first.
    QVERIFY2(request.headers.value("accept-language").startsWith("zh-CN"),
             request.headers.value("accept-language").constData());
    QCOMPARE(evaluate(view.get(), QStringLiteral("navigator.userAgent")).toString(), QString::fromLatin1(kUserAgent));
}

void TestContext::switchReachesTheEngine()
{
    auto view = loadedView("/probe");
    QVERIFY(view);
    // --js-flags=--expose-gc gives page scripts a global gc().
    QCOMPARE(evaluate(view.get(), QStringLiteral("typeof gc")).toString(), QStringLiteral("function"));
    // --disable-reading-from-canvas, from the program's arguments: reading pixels back fails.
    QCOMPARE(evaluate(view.get(), QStringLiteral("(function(){try{document.createElement('canvas')"
                                                 ".getContext('2d').getImageData(0,0,1,1);return 'read';}"
                                                 "catch(e){return 'refused';}})()"))
                     .toString(),
             QStringLiteral("refused"));
    // The debugging argument given in initTestCase must not have reached the variable from which
    // the engine takes its flags.
    QVERIFY(!qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("remote-debugging"));
}

void TestContext::storageStaysInItsSubfolder()
{
    QWebEngineProfile *profile = m_context->engineProfile();
    // An off-the-record profile would keep its data in memory, and the folder checks below would
    // say nothing.
    QVERIFY(!profile->isOffTheRecord());
    QCOMPARE(profile->persistentStoragePath(), m_cache.filePath(QStringLiteral("engine/storage")));
    QCOMPARE(profile->cachePath(), m_cache.filePath(QStringLiteral("engine/cache")));

    auto view = loadedView("/probe");
    QVERIFY(view);
    // The engine writes its storage some time after the load. Waiting for the first entry makes
    // sure that the listings below are taken after it has written something.
    QTRY_VERIFY_WITH_TIMEOUT(!entries(m_cache.filePath(QStringLiteral("engine/storage"))).isEmpty(), 20000);
    QCOMPARE(entries(m_cache.path()), (QStringList {QStringLiteral("databases"), QStringLiteral("engine")}));
    QCOMPARE(entries(m_cache.filePath(QStringLiteral("databases"))), QStringList {QStringLiteral("Databases.db")});
    QFile logins(m_cache.filePath(QStringLiteral("databases/Databases.db")));
    QVERIFY(logins.open(QIODevice::ReadOnly));
    QCOMPARE(logins.readAll(), kSavedLogins);
}

void TestContext::pluginsFollowTheSharedSetting()
{
    QCefSetting *shared = QCefSetting::defaultProfile();
    QCOMPARE(QCefSetting::defaultProfile(), shared);
    // The context already exists here, so this also checks that a later change to the shared
    // setting reaches its profile.
    shared->setPlugins(false);
    QVERIFY(!m_context->engineProfile()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    QCefView view(QString(), shared);
    QVERIFY(!view.enginePage()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));

    // Declared before the view that uses it, so it is destroyed after that view.
    QCefSetting own;
    own.setPlugins(true);
    QCefView ownView(QString(), &own);
    QVERIFY(ownView.enginePage()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    // A setting of its own leaves the shared profile alone.
    QVERIFY(!m_context->engineProfile()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    // Plug-ins are switched on again for the tests that follow, which share this setting.
    shared->setPlugins(true);
}

void TestContext::clearHttpCacheForgetsCachedResponses()
{
    auto view = loadedView("/fetch");
    QVERIFY(view);
    // The load can end before the script's fetch does, so the title is awaited before the hits are
    // counted.
    QTRY_COMPARE_WITH_TIMEOUT(view->enginePage()->title(), QStringLiteral("fetched:cached"), 10000);
    QCOMPARE(m_server.hits("/cached.txt"), 1);

    // The new query makes this a different page address, while the script asks for the same
    // /cached.txt. The count stays at 1 because that answer comes from the cache.
    QCOMPARE(waitForLoad(view.get(), m_server.url("/fetch?again")), 200);
    QTRY_COMPARE_WITH_TIMEOUT(view->enginePage()->title(), QStringLiteral("fetched:cached"), 10000);
    QCOMPARE(m_server.hits("/cached.txt"), 1);

    // A navigation under way while the engine finishes clearing still ends with its page.
    QSignalSpy cleared(m_context, &QCefContext::httpCacheCleared);
    m_context->clearHttpCache();
    // Clearing runs on after the call returns: the flag is set at once and drops by the time the
    // signal has come.
    QVERIFY(m_context->isClearingHttpCache());
    view->navigateToUrl(m_server.url("/fetch?after").toString());
    QVERIFY(cleared.wait(20000));
    QVERIFY(!m_context->isClearingHttpCache());
    // At least 2 and not exactly 2, because the page may load twice here, by the navigation and
    // again when the clearing ends.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.hits("/cached.txt") >= 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(view->browserGetUrl(), m_server.url("/fetch?after").toString(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(view->enginePage()->title(), QStringLiteral("fetched:cached"), 10000);

    // And so do the loads after it.
    QCOMPARE(waitForLoad(view.get(), m_server.url("/probe?next")), 200);
    // The later loads must not have set off another clearing.
    QCOMPARE(cleared.count(), 1);
}

void TestContext::viewsLoadAgainAfterClearingHttpCache()
{
    // The engine cuts the connections of every page when it finishes clearing: an idle page
    // loads again and so gets its sockets back.
    auto view = loadedView("/probe");
    QVERIFY(view);
    // Earlier tests loaded /probe too, so the check below counts from here.
    const int probeHits = m_server.hits("/probe");
    // Both spies are in place before the clearing starts. The first load has already ended, so
    // loads counts only what the clearing causes.
    QSignalSpy loads(view.get(), &QCefView::loadEnd);
    QSignalSpy cleared(m_context, &QCefContext::httpCacheCleared);
    m_context->clearHttpCache();
    m_context->clearHttpCache(); // joins the one under way
    QVERIFY(cleared.wait(20000));
    // Two calls were made, but the page loads again just once, which the server confirms with one
    // more hit.
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, 10000);
    QCOMPARE(loads.last().at(3).toInt(), 200);
    QCOMPARE(m_server.hits("/probe"), probeHits + 1);
    // Leaves half a second for a second signal to turn up; without this pause the count could be
    // taken too early to notice one.
    QTest::qWait(500);
    QCOMPARE(cleared.count(), 1);
}

void TestContext::pagesLoadAfterClearingVisitedLinks()
{
    auto view = loadedView("/probe");
    QVERIFY(view);
    m_context->clearVisitedLinks();
    // The new query makes this a fresh navigation in the same view, which must still end with
    // status 200.
    QCOMPARE(waitForLoad(view.get(), m_server.url("/probe?after")), 200);
}

QCEFVIEW_TEST_MAIN(TestContext)
#include "tst_context.moc"
