// The check of a proxy login by one tunnel request: what is sent, and which answers refuse it.
#include "core/ProxyLogin.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// A proxy on a loopback port of its own thread: takes one request, answers reply and closes.
class OneAnswerProxy
{
public:
    explicit OneAnswerProxy(const QByteArray &reply) : m_reply(reply)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~OneAnswerProxy()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    // What the client sent, once the proxy has answered.
    QByteArray request()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

private:
    void serve()
    {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0)
            return;
        char buffer[1024];
        while (!m_request.contains("\r\n\r\n")) {
            const ssize_t got = ::read(peer, buffer, sizeof buffer);
            if (got <= 0)
                break;
            m_request.append(buffer, int(got));
        }
        if (!m_reply.isEmpty() && ::write(peer, m_reply.constData(), size_t(m_reply.size())) < 0)
            m_request += "<write failed>";
        ::close(peer);
    }

    QByteArray m_reply;
    QByteArray m_request;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace

Q_DECLARE_METATYPE(ProxyLogin::Verdict)

class ProxyLoginCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void verdict_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<ProxyLogin::Verdict>("verdict");
        QTest::newRow("407") << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")
                             << ProxyLogin::Verdict::Refused;
        // tinyproxy's answer to a wrong login.
        QTest::newRow("401") << QByteArray("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n")
                             << ProxyLogin::Verdict::Refused;
        QTest::newRow("tunnel open") << QByteArray("HTTP/1.1 200 Connection established\r\n\r\n")
                                     << ProxyLogin::Verdict::Accepted;
        // Past the login, or never asked for it: the requests find out themselves.
        QTest::newRow("tunnel forbidden")
                << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << ProxyLogin::Verdict::Accepted;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << ProxyLogin::Verdict::NoAnswer;
        QTest::newRow("closed without a word") << QByteArray() << ProxyLogin::Verdict::NoAnswer;
    }
    void verdict()
    {
        QFETCH(QByteArray, reply);
        QFETCH(ProxyLogin::Verdict, verdict);
        OneAnswerProxy proxy(reply);
        QVERIFY(proxy.port() != 0);
        const QNetworkProxy httpProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port());
        QCOMPARE(ProxyLogin::check(httpProxy, QStringLiteral("anna"), QStringLiteral("pässword"),
                                   QStringLiteral("tarvik-service.test"), 8080),
                 verdict);
        // "anna:pässword" in UTF-8, Base64.
        QCOMPARE(proxy.request(), QByteArray("CONNECT tarvik-service.test:8080 HTTP/1.1\r\n"
                                             "Host: tarvik-service.test:8080\r\n"
                                             "Proxy-Authorization: Basic YW5uYTpww6Rzc3dvcmQ=\r\n\r\n"));
    }

    void nobodyListening()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const QNetworkProxy httpProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port);
        QCOMPARE(ProxyLogin::check(httpProxy, QStringLiteral("anna"), QStringLiteral("x"),
                                   QStringLiteral("example.org"), 80),
                 ProxyLogin::Verdict::NoAnswer);
    }
};

QTEST_GUILESS_MAIN(ProxyLoginCheckTest)
#include "tst_proxy_login_check.moc"
