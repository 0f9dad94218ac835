/*
 * Runs the demo service as a python3 child process and talks to it over HTTP with blocking calls.
 * request() carries the exchanges, spinning a local event loop until the reply or a deadline. A
 * command is posted first, and its outcome is then found by polling the event list for the
 * "command:done" with the same id. start() has to succeed before requests make sense, because it
 * learns the base URL from a line the service prints.
 */
#include "DemoService.h"

#include "Tools.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>

namespace {

const int kRequestTimeoutMs = 10000;

// A missing field or one of the wrong type becomes 0 or empty instead of an error.
PageEvent toEvent(const QJsonObject &object)
{
    return {object.value(QLatin1String("id")).toInt(),
            object.value(QLatin1String("page")).toString(),
            object.value(QLatin1String("clientId")).toString(),
            object.value(QLatin1String("name")).toString(),
            object.value(QLatin1String("args")).toArray(),
            object.value(QLatin1String("seq")).toInt(),
            object.value(QLatin1String("peer")).toString(),
            object.value(QLatin1String("acceptLanguage")).toString()};
}

} // namespace

DemoService::DemoService()
{
    // Keeps requests to the loopback service away from any proxy the application is set to use.
    m_network.setProxy(QNetworkProxy::NoProxy);
    // Only standard error is collected here; standard output is left for start(), which reads the
    // address from it.
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_output += m_process.readAllStandardError(); });
}

DemoService::~DemoService()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The wait after the kill lets the process end before the QProcess member is destroyed.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool DemoService::start()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        qWarning("python3 is not on PATH");
        return false;
    }
    m_process.start(python, {QStringLiteral(TARVIK_DEMO_SERVICE_SCRIPT), QStringLiteral("--port"),
                             QString::number(m_port), QStringLiteral("--manifest"), m_startScenario});
    const QByteArray prefix("demo service listening on ");
    QByteArray line;
    // The wait also ends when the process exits, so the prefix is checked again afterwards. Each
    // round reads at most one line, which passes over other output ahead of the address.
    if (!waitUntil(
                [&] {
                    if (m_process.canReadLine())
                        line = m_process.readLine().trimmed();
                    return line.startsWith(prefix) || m_process.state() == QProcess::NotRunning;
                },
                15000)
        || !line.startsWith(prefix)) {
        qWarning("demo service did not start: %s", m_output.constData());
        return false;
    }
    m_baseUrl = QUrl(QString::fromUtf8(line.mid(prefix.size())));
    // The event list is a JSON array, so an opening bracket shows that the API itself answers. A
    // failed request gives an empty answer and thus false.
    return request("GET", QStringLiteral("api/events")).startsWith('[');
}

QByteArray DemoService::origin() const
{
    return m_baseUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
}

QByteArray DemoService::request(const QByteArray &verb, const QString &path, const QByteArray &body)
{
    QNetworkRequest request(url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = m_network.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Stopped with the request: no timer of a finished request stays behind.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(kRequestTimeoutMs);
    // Other events are still delivered in this loop, the service's error output among them, so
    // their handlers can run before request() returns.
    loop.exec();
    QByteArray answer;
    // When the deadline ends the loop, the reply is unfinished while its error can still read
    // NoError, so both are checked. Failures leave the answer empty, which is what callers test
    // for.
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        answer = reply->readAll();
    else
        qWarning("demo service %s %s failed: %s", verb.constData(), qPrintable(path), qPrintable(reply->errorString()));
    // Stops a transfer that the deadline cut short and does nothing to a finished one. It comes
    // after the warning because aborting would replace the error text.
    reply->abort();
    reply->deleteLater();
    return answer;
}

QList<PageEvent> DemoService::events(int since)
{
    QList<PageEvent> events;
    // A failed request parses to an empty array, so callers see it as no events and a polling
    // caller simply tries again.
    const QJsonArray array
            = QJsonDocument::fromJson(request("GET", QStringLiteral("api/events?since=%1").arg(since))).array();
    for (const QJsonValue &value : array)
        events.append(toEvent(value.toObject()));
    return events;
}

void DemoService::clearEvents() { request("DELETE", QStringLiteral("api/events")); }

std::optional<PageEvent> DemoService::waitForEvent(const QString &name, int timeoutMs, const EventFilter &filter)
{
    std::optional<PageEvent> found;
    // Starting at 0 lets an event that is already there match at once; callers that need a later
    // one must say so in the filter. After that, each poll asks only for what is new: if ids 1 to
    // 5 came without a match, the next request has since=5.
    int seen = 0;
    waitUntil(
            [&] {
                for (const PageEvent &event : events(seen)) {
                    seen = event.id;
                    if (event.name == name && (!filter || filter(event))) {
                        found = event;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs, 100);
    return found;
}

int DemoService::postCommand(const QJsonObject &command)
{
    const QByteArray answer = request("POST", QStringLiteral("api/commands"), QJsonDocument(command).toJson());
    // An empty or unreadable answer ends up as id 0, the value that stands for failure.
    return QJsonDocument::fromJson(answer).object().value(QLatin1String("id")).toInt();
}

bool DemoService::callSlot(const QString &path, const QString &method, const QJsonArray &args, int timeoutMs)
{
    return runCommand(
            {{QStringLiteral("page"), path}, {QStringLiteral("method"), method}, {QStringLiteral("args"), args}},
            timeoutMs);
}

bool DemoService::runCommand(const QJsonObject &command, int timeoutMs)
{
    // Tests whether there is a result, not what it is: a command that went through and returned
    // false or null still gives true.
    return bool(commandResult(command, timeoutMs));
}

std::optional<QJsonValue> DemoService::commandResult(const QJsonObject &command, int timeoutMs)
{
    const int id = postCommand(command);
    if (id == 0)
        return {};
    const auto done = waitForEvent(QStringLiteral("command:done"), timeoutMs,
                                   [id](const PageEvent &event) { return event.args.at(0).toInt() == id; });
    // The arguments are the command's id, whether it went through, and its result.
    if (!done || !done->args.at(1).toBool())
        return {};
    return done->args.at(2);
}

bool DemoService::setManifestScenario(const QString &name)
{
    // Without a base URL there is nothing to ask yet, so the name is kept for the --manifest
    // argument of start(). True then only means that it was stored.
    if (m_baseUrl.isEmpty()) {
        m_startScenario = name;
        return true;
    }
    const QByteArray body = QJsonDocument(QJsonObject {{QStringLiteral("scenario"), name}}).toJson();
    return request("POST", QStringLiteral("api/manifest"), body).contains("\"scenario\"");
}

bool DemoService::mendAttachment(const QString &name)
{
    const QByteArray body = QJsonDocument(QJsonObject {{QStringLiteral("mend"), name}}).toJson();
    return request("POST", QStringLiteral("api/attachments"), body).startsWith('{');
}

bool DemoService::setManifest(const QJsonObject &manifest)
{
    const QByteArray body = QJsonDocument(QJsonObject {{QStringLiteral("manifest"), manifest}}).toJson();
    return !request("POST", QStringLiteral("api/manifest"), body).isEmpty();
}

EventFilter fromClient(const QString &clientId)
{
    // The path or id is captured by value, since a filter may outlive the string it was made from.
    return [clientId](const PageEvent &event) { return event.clientId == clientId; };
}

EventFilter onPage(const QString &path)
{
    return [path](const PageEvent &event) { return event.page == path; };
}
