#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QUrl>

#include <functional>
#include <optional>

// One event that a page of the demo service reported (see tools/demo-service/README.md).
struct PageEvent
{
    int id = 0;
    QString page;
    QString clientId;
    QString name;
    QJsonArray args;
    int seq = 0;
    // The address the service saw the report come from.
    QString peer;
    // The languages the page's engine asked the service for (its Accept-Language).
    QString acceptLanguage;
};
using EventFilter = std::function<bool(const PageEvent &)>;

// The demo service (python3) on a free loopback port, stopped by the destructor.
class DemoService
{
public:
    DemoService();
    ~DemoService();
    DemoService(const DemoService &) = delete;
    DemoService &operator=(const DemoService &) = delete;

    // Starts the service and waits until it answers; false (with a warning) when it does not.
    // It serves the "current" version manifest (up to date, no switches) unless
    // setManifestScenario() chose another one before.
    bool start();
    // The port the next start() listens on; 0 (the default) picks a free one.
    void setPort(quint16 port) { m_port = port; }
    QUrl baseUrl() const { return m_baseUrl; }
    QUrl url(const QString &path) const { return m_baseUrl.resolved(QUrl(path)); }
    // "http://127.0.0.1:PORT", the Origin its pages send.
    QByteArray origin() const;

    // The events with an id above since, in arrival order.
    QList<PageEvent> events(int since = 0);
    void clearEvents();
    // The first event (in arrival order) with that name that the filter accepts.
    std::optional<PageEvent> waitForEvent(const QString &name, int timeoutMs, const EventFilter &filter = {});

    // Queues a command for a page and returns its id (0 on failure).
    int postCommand(const QJsonObject &command);
    // Queues a command, waits for the page's "command:done" and returns whether it went through.
    bool runCommand(const QJsonObject &command, int timeoutMs = 15000);
    // Queues a command, waits for the page's "command:done" and returns its result; nothing
    // when the command failed or no answer came.
    std::optional<QJsonValue> commandResult(const QJsonObject &command, int timeoutMs = 15000);
    // Makes the page at path call a slot of webobj (runCommand).
    bool callSlot(const QString &path, const QString &method, const QJsonArray &args, int timeoutMs = 15000);

    // The version manifest it serves (tools/demo-service/manifest.py): a named scenario, or
    // a manifest object as it is. Before start() this chooses the scenario it starts with.
    bool setManifestScenario(const QString &name);
    bool setManifest(const QJsonObject &manifest);

    // Makes a flaky attachment (tools/demo-service/attachments.py) come whole from now on.
    bool mendAttachment(const QString &name);

    // The public key the service signs its installers with (a test build of the client takes
    // it through TARVIK_UPDATE_PUBLIC_KEY); empty when the service could not make it.
    QByteArray publisherKey() { return request("GET", QStringLiteral("installers/publisher.pub")); }

    QByteArray output() const { return m_output; }

private:
    QByteArray request(const QByteArray &verb, const QString &path, const QByteArray &body = {});

    QProcess m_process;
    QNetworkAccessManager m_network;
    QUrl m_baseUrl;
    QByteArray m_output;
    QString m_startScenario = QStringLiteral("current");
    quint16 m_port = 0;
};

// Only the events of one page load (clientId), or of one page path.
EventFilter fromClient(const QString &clientId);
EventFilter onPage(const QString &path);
