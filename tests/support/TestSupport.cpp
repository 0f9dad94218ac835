/*
 * Serves canned pages over loopback HTTP and drives a web view through loading, script and mouse
 * steps. A test registers resources first, then loads an address built by url(); serve() collects
 * the request, records it, answers from the resource table and closes the connection. The view
 * helpers block in a nested event loop, which also lets the server answer in the same thread.
 */
#include "TestSupport.h"

#include "qcefview/QCefView.h"

#include <QTcpSocket>
#include <QWebEnginePage>

LoopbackServer::LoopbackServer()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // No port is given, so the system picks a free one, which url() reads back.
    if (!m_server.listen(QHostAddress::LocalHost))
        qFatal("loopback server could not listen");
}

void LoopbackServer::addPage(const QByteArray &path, const QByteArray &html)
{
    addResource(path, "text/html; charset=utf-8", html);
}

// A second call with the same path replaces the first. extraHeaders goes into the response
// verbatim, so each header in it must end with "\r\n".
void LoopbackServer::addResource(const QByteArray &path, const QByteArray &contentType, const QByteArray &body,
                                 const QByteArray &extraHeaders)
{
    m_resources.insert(path, {contentType, body, extraHeaders});
}

QUrl LoopbackServer::url(const QByteArray &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + QString::fromLatin1(path));
}

QList<LoopbackServer::Request> LoopbackServer::requests() const { return m_requests; }

// Compares the whole request target: "/a?x=1" is served from "/a" but does not count as a hit for
// "/a".
int LoopbackServer::hits(const QByteArray &path) const
{
    int count = 0;
    for (const Request &request : m_requests)
        count += request.path == path ? 1 : 0;
    return count;
}

void LoopbackServer::serve(QTcpSocket *socket)
{
    // A request may arrive in pieces; what came so far stays on the socket until the blank line
    // ends the headers.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    Request request;
    request.path = lines.value(0).split(' ').value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Recorded before the lookup, so requests answered with 404 count too.
    m_requests.append(request);

    const QByteArray path = request.path.split('?').value(0);
    QByteArray response;
    if (m_resources.contains(path)) {
        const Resource &resource = m_resources[path];
        response = "HTTP/1.1 200 OK\r\nContent-Type: " + resource.contentType
                   + "\r\nContent-Length: " + QByteArray::number(resource.body.size()) + "\r\n" + resource.extraHeaders
                   + "Connection: close\r\n\r\n" + resource.body;
    } else {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    socket->write(response);
    // Closes only after the pending bytes are written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}

int waitForLoad(QCefView *view, const QUrl &url)
{
    // The spy must exist before navigation starts, or an early loadEnd would be missed.
    QSignalSpy spy(view, &QCefView::loadEnd);
    view->navigateToUrl(url.toString());
    if (!spy.wait(20000))
        return -1;
    return spy.last().at(3).toInt();
}

int waitForLoad(QCefView *view)
{
    QSignalSpy spy(view, &QCefView::loadEnd);
    if (!spy.wait(20000))
        return -1;
    return spy.last().at(3).toInt();
}

QVariant evaluate(QCefView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->enginePage()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    // On time-out the result stays an invalid QVariant.
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning("script gave no result: %s", qPrintable(script));
    return result;
}

void clickElement(QCefView *view, const QString &selector, Qt::KeyboardModifiers modifiers)
{
    // The selector lands inside single quotes, so quotes within it must be double ones.
    const QVariantList box
            = evaluate(view, QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                            "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                                     .arg(selector))
                      .toList();
    // Input goes to the focus proxy, the widget that takes the page's events, not to the outer
    // view.
    QWidget *target = view->enginePage()->view()->focusProxy();
    QVERIFY(target);
    const QPoint point(qRound(box.value(0).toDouble()), qRound(box.value(1).toDouble()));
    // Chromium wants to see the pointer arrive before a click.
    QTest::mouseMove(target, point);
    QTest::mouseClick(target, Qt::LeftButton, modifiers, point);
}

void showInWindow(QCefView *view)
{
    view->resize(800, 600);
    view->show();
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(view));
}
