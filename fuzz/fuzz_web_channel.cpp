// The page bridge's transport with the real web channel and the published "webobj" behind
// it: each input line is one text message from a page.
#include "bridge/CWebChannel.h"
#include "bridge/JsChannel.h"
#include "bridge/WebSocketTransport.h"

#include <QCoreApplication>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdint>
#include <string>

namespace {
void ignoreMessage(QtMsgType, const QMessageLogContext &, const QString &) { }
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(ignoreMessage); // the transport warns about every bad message
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QWebSocketServer server(QStringLiteral("fuzz"), QWebSocketServer::NonSecureMode);
    CWebChannel channel(&server);
    JsChannel webobj;
    channel.registerObject(QStringLiteral("webobj"), &webobj);
    auto *socket = new QWebSocket();
    auto *transport = new WebSocketTransport(socket); // the socket's child
    channel.connectTo(transport);

    const std::string input(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        transport->textMessageReceived(QString::fromStdString(input.substr(start, end - start)));
        start = end + 1;
    }
    channel.disconnectFrom(transport);
    delete socket;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
