/*
 * Renders generated HTML in a QWebEnginePage and follows, from both ends, whether its script gets
 * a channel to the fixture's server. The client script is read once, pageHtml() embeds it together
 * with the server's port, and evaluate() reads the page's state object back into the test. The
 * page takes its origin from the URL handed to setHtml(), which does not fetch that address, so
 * the example hosts need not exist.
 */
#include "ChannelFixture.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <unistd.h>

// A real browser page using Qt's client script: the Origin that the engine sends for the
// page is what the server compares, and page calls and signals travel both ways.
class TestPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageOrigin_data();
    void pageOrigin();

private:
    QString pageHtml(quint16 port) const;
    QVariant evaluate(QWebEnginePage &page, const QString &script);

    QByteArray m_clientScript;
};

void TestPage::initTestCase()
{
    // QWEBCHANNEL_JS expands to a string literal holding the script's path. Qt Test calls this
    // function once before the tests and runs none of them if it fails.
    QFile script(QStringLiteral(QWEBCHANNEL_JS));
    QVERIFY2(script.open(QIODevice::ReadOnly), QWEBCHANNEL_JS);
    m_clientScript = script.readAll();
}

QString TestPage::pageHtml(quint16 port) const
{
    // The second arg() replaces the lowest marker left, also inside the script just inserted, so
    // that script must contain no such marker. In the page, status goes from connecting to open to
    // ready; a close that comes while still connecting becomes refused, a later one closed.
    return QStringLiteral(R"(<!doctype html><html><head><script>%1</script><script>
var state = { status: "connecting", notices: [] };
var socket = new WebSocket("ws://127.0.0.1:%2/");
socket.onclose = function() { state.status = state.status === "connecting" ? "refused" : "closed"; };
socket.onopen = function() {
    state.status = "open";
    new QWebChannel(socket, function(channel) {
        var webobj = channel.objects.webobj;
        webobj.noticeReadInHtml.connect(function(id) { state.notices.push(id); });
        webobj.sendMsgFromHtml("from the page");
        state.status = "ready";
    });
};
</script></head><body></body></html>)")
            .arg(QString::fromUtf8(m_clientScript))
            .arg(port);
}

QVariant TestPage::evaluate(QWebEnginePage &page, const QString &script)
{
    // runJavaScript() answers through a callback, so the event loop has to run until it arrives.
    // After ten seconds the result is an invalid QVariant, whose toString() is empty and matches
    // none of the expected states.
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QVariant();
    return result;
}

void TestPage::pageOrigin_data()
{
    QTest::addColumn<QUrl>("pageUrl");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the main page") << QUrl(QString::fromLatin1(ChannelFixture::mainPage)) << true;
    QTest::newRow("another page of that origin") << QUrl("https://tarvik.example.com/login?next=1") << true;
    QTest::newRow("other host") << QUrl("https://evil.example.com/work/index.html") << false;
    QTest::newRow("other port") << QUrl("https://tarvik.example.com:8443/work/index.html") << false;
    QTest::newRow("other scheme") << QUrl("http://tarvik.example.com/work/index.html") << false;
}

void TestPage::pageOrigin()
{
    QFETCH(QUrl, pageUrl);
    QFETCH(bool, accepted);

    ChannelFixture f;
    QSignalSpy fromPage(&f.js, &JsChannel::recvMsgFromHtml);
    // The profile must outlive the page using it: it belongs to the test object, while the page is
    // destroyed when this function returns.
    QWebEnginePage page(new QWebEngineProfile(this));
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.setHtml(pageHtml(f.port()), pageUrl);
    QVERIFY(loaded.wait(20000));
    QCOMPARE(evaluate(page, QStringLiteral("location.origin")).toString(),
             pageUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString());

    const QString settled = accepted ? QStringLiteral("ready") : QStringLiteral("refused");
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(page, QStringLiteral("state.status")).toString(), settled, 10000);
    if (!accepted) {
        QCOMPARE(f.transports.size(), 0);
        QCOMPARE(fromPage.size(), 0);
        return;
    }

    // The page turns ready right after sending its call, so the call itself may still be under
    // way.
    QTRY_COMPARE(fromPage.size(), 1);
    QCOMPARE(fromPage.at(0).at(0).toString(), QStringLiteral("from the page"));
    // The page subscribed before it called, so the emission reaches it.
    emit f.js.noticeReadInHtml(QStringLiteral("n-7"));
    QTRY_COMPARE(evaluate(page, QStringLiteral("state.notices.join(',')")).toString(), QStringLiteral("n-7"));
    QCOMPARE(f.liveTransports(), 1);
}

int main(int argc, char **argv)
{
    // Chromium does not start as root with its sandbox on, and it reads this variable at start, so
    // it is set first.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine needs shared OpenGL contexts, and the attribute only takes effect before the
    // application object exists, which is why main() is written out here.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bridge_page.moc"
