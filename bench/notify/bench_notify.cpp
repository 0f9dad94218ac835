// Notices from a real page, through the web channel, to pop-ups on the display.
//   bench_notify [COUNT]   (burst size, default 10000; needs a display with a tray host)
// One process: a loopback HTTP server serves notice_page.html and qwebchannel.js to a
// QWebEngineView; the page connects to the web-channel server and calls
// webobj.sendMsgFromHtml(text). First notices one per 25 ms (paced), then two at once every
// 50 ms (paired: the second comes while the first waits), then a burst. Latencies end at the
// pop-up's show event (before its fade-in):
//   transport -> shown: from the socket's text frame to the show event (monotonic clock);
//   page send -> shown: the page's send time against the process's wall clock.
// During the burst a 5 ms timer records how late it fires (the longest the event loop did not
// answer), and at the end the pop-ups on screen must be the burst's last three, in order.
// Then, for reference, a shorter burst handed to NotifyManager::addNotice one by one (a pop-up
// built per notice).
#include "bridge/CWebChannel.h"
#include "bridge/JsChannel.h"
#include "bridge/WebChannelServer.h"
#include "bridge/WebSocketTransport.h"
#include "core/AppSettings.h"
#include "notify/NoticeCenter.h"
#include "notify/NotifyManager.h"
#include "notify/NotifyWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QSet>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {
// One field of /proc/self/smaps_rollup, in KiB. Pss shares pages with other processes (here
// also the engine's own processes), so it moves when they start or stop; Private_Dirty is
// this process's own memory.
long rollupKiB(const char *field)
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int livePopups()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<NotifyWindow *>(w) != nullptr;
    return n;
}

double wallMs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000.0;
}

// Runs the event loop until done() holds or timeoutMs has passed.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    if (!done())
        loop.exec();
    return done();
}

void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

// When each notice (numbered in its title, "任务 N") reached the transport and popped up.
struct Samples
{
    std::vector<qint64> receivedNs, shownNs;
    std::vector<double> shownWallMs;

    explicit Samples(int n) : receivedNs(n, -1), shownNs(n, -1), shownWallMs(n, -1) { }
};

class ShowWatch : public QObject
{
public:
    QElapsedTimer clock;
    qint64 receivedNs = -1; // the last text frame from the page
    qint64 shownNs = -1; // the last show event
    qint64 firstInNs = -1; // the first text frame since this was last set to -1
    int peakAlive = 0;
    int shows = 0;
    Samples *samples = nullptr;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *popup = qobject_cast<NotifyWindow *>(watched);
        if (!popup)
            return false;
        const qint64 now = clock.nsecsElapsed();
        const double wall = wallMs();
        shownNs = now;
        ++shows;
        peakAlive = std::max(peakAlive, livePopups());
        const int i = popup->title().section(QLatin1Char(' '), 1).toInt();
        if (samples && i >= 0 && i < int(samples->shownNs.size()) && samples->shownNs[i] < 0) {
            samples->receivedNs[i] = receivedNs;
            samples->shownNs[i] = now;
            samples->shownWallMs[i] = wall;
        }
        return false;
    }
};

// A 5 ms timer; how much later than due it fired is how long the event loop was busy.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kPeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worstNs = std::max(m_worstNs, now - m_lastNs - kPeriodMs * 1000000LL);
            if (now - m_lastNs - kPeriodMs * 1000000LL > 50000000LL)
                ++m_over50;
            m_lastNs = now;
        });
    }
    void start()
    {
        m_worstNs = 0;
        m_over50 = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    QString line() const
    {
        return QStringLiteral("longest event-loop stall %1 ms, stalls over 50 ms: %2 (goal: none)")
                .arg(m_worstNs / 1e6, 0, 'f', 1)
                .arg(m_over50);
    }

private:
    static constexpr int kPeriodMs = 5;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_worstNs = 0;
    int m_over50 = 0;
};

// The titles and slots of the pop-ups on screen, as "title@slot" in slot order.
QStringList screenPopups(const NotifyManager &manager)
{
    QStringList shown;
    for (NotifyWindow *popup : manager.visiblePopups()) {
        int slot = -1;
        for (int i = 0; i < manager.maxVisible(); ++i)
            if (popup->pos() == manager.popupPosition(i))
                slot = i;
        shown << QStringLiteral("%1@%2").arg(popup->title()).arg(slot);
    }
    return shown;
}

QStringList lastPopupsExpected(int last, int count)
{
    QStringList expected;
    for (int i = last - count + 1, slot = 0; i <= last; ++i, ++slot)
        expected << QStringLiteral("任务 %1@%2").arg(i).arg(slot);
    return expected;
}

// Serves the bench page and Qt's qwebchannel.js, one request per connection.
class PageServer : public QTcpServer
{
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
            }
        });
    }

private:
    static void answer(QTcpSocket *socket)
    {
        if (!socket->canReadLine())
            return;
        const QList<QByteArray> request = socket->readLine().split(' ');
        const QByteArray path = request.value(1).split('?').first();
        QString file;
        QByteArray type;
        if (path == "/") {
            file = QStringLiteral(NOTICE_PAGE_PATH);
            type = "text/html; charset=utf-8";
        } else if (path == "/qwebchannel.js") {
            file = QLibraryInfo::location(QLibraryInfo::ExamplesPath)
                   + QStringLiteral("/webchannel/shared/qwebchannel.js");
            type = "application/javascript";
        }
        QFile f(file);
        const bool found = !file.isEmpty() && f.open(QIODevice::ReadOnly);
        const QByteArray body = found ? f.readAll() : QByteArray("not found");
        socket->write((found ? "HTTP/1.0 200 OK\r\nContent-Type: " + type : QByteArray("HTTP/1.0 404 Not Found"))
                      + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
                      + body);
        socket->disconnectFromHost();
    }
};

class BenchPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int line,
                                  const QString &) override
    {
        QTextStream(stderr) << "page:" << line << ": " << message << '\n';
    }
};

QString runScript(QWebEnginePage *page, const QString &script)
{
    QString result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &value) {
        result = value.toString();
        done = true;
    });
    waitFor([&] { return done; }, 10000);
    return result;
}

struct Stats
{
    std::vector<double> values;

    double at(double p) const
    {
        return values.empty() ? 0.0 : values[std::min(values.size() - 1, size_t(p * values.size()))];
    }
    QString line(const char *unit) const
    {
        return QStringLiteral("median %1 %4, p99 %2 %4, max %3 %4 (n=%5)")
                .arg(at(0.5), 0, 'f', 3)
                .arg(at(0.99), 0, 'f', 3)
                .arg(values.empty() ? 0.0 : values.back(), 0, 'f', 3)
                .arg(QLatin1String(unit))
                .arg(values.size());
    }
};

// Latencies of notices first..first+count-1; page stamps are the page's send times in ms.
struct Figures
{
    Stats transportUs, pageMs, pageFineMs;
    int missed = 0;
};

Figures collect(const Samples &s, int first, int count, const QJsonObject &stamps)
{
    Figures f;
    const QJsonObject ms = stamps.value(QLatin1String("ms")).toObject();
    const QJsonObject fine = stamps.value(QLatin1String("fine")).toObject();
    for (int i = first; i < first + count; ++i) {
        if (s.shownNs[i] < 0) {
            ++f.missed;
            continue;
        }
        f.transportUs.values.push_back((s.shownNs[i] - s.receivedNs[i]) / 1000.0);
        const QString key = QString::number(i);
        f.pageMs.values.push_back(s.shownWallMs[i] - ms.value(key).toDouble());
        f.pageFineMs.values.push_back(s.shownWallMs[i] - fine.value(key).toDouble());
    }
    for (Stats *st : {&f.transportUs, &f.pageMs, &f.pageFineMs})
        std::sort(st->values.begin(), st->values.end());
    return f;
}

// Shared libraries and plug-ins that this process maps.
QSet<QByteArray> mappedLibraries()
{
    QFile file(QStringLiteral("/proc/self/maps"));
    QSet<QByteArray> names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int slash = line.lastIndexOf('/');
        if (slash >= 0 && line.indexOf(".so", slash) > 0)
            names.insert(line.mid(slash + 1));
    }
    return names;
}

void printLatencies(QTextStream &out, const Figures &f)
{
    out << "  transport -> shown:                          " << f.transportUs.line("us") << '\n';
    out << "  page send -> shown (Date.now, 1 ms steps):   " << f.pageMs.line("ms") << '\n';
    out << "  page send -> shown (timeOrigin + now):       " << f.pageFineMs.line("ms") << '\n';
}
} // namespace

int main(int argc, char **argv)
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int paced = 400;
    const int paired = 200; // in 100 pairs
    QTextStream out(stdout);

    PageServer http;
    http.listen(QHostAddress::LocalHost, 0);
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(http.serverPort());
    AppSettings settings;
    settings.defaultMainPage = origin + QLatin1Char('/');
    // The bridge trusts the service's origins only: the bench's page is the service here.
    qputenv("TARVIK_SERVICE_URL", (origin + QLatin1Char('/')).toUtf8());
    setAppSettings(&settings);

    // Far from the client's 34667.. ports.
    QWebSocketServer *server = createWebChannelServer();
    quint16 base = 45000;
    while (!listenOnWebChannelPort(server, base) && base < 60000)
        base += 400;
    if (!server->isListening()) {
        out << "no free port for the web-channel server\n";
        return 1;
    }

    QSystemTrayIcon tray(QIcon(QStringLiteral(":AppIcon.ico")));
    tray.show();
    JsChannel js;
    CWebChannel channel(server);
    channel.registerObject(QStringLiteral("webobj"), &js);
    NotifyManager manager;
    // Task notices of a format starting with "task" pop up as task reminders, for 2 s.
    NoticePolicy policy;
    policy.stayMs = 2000;
    policy.popupBusicTypes = {2};
    policy.popupKeys.insert(QStringLiteral("2-task"), NoticeKind::TaskReminder);
    manager.setNoticePolicy(&js, policy);
    NoticeCenter center(&tray, &js, &manager);
    center.setSoundSource(QUrl(QStringLiteral("qrc:/notice.wav")));
    QElapsedTimer flowClock;
    qint64 flowNs = 0;
    QObject::connect(&js, &JsChannel::recvMsgFromHtml, [&] { flowClock.start(); });
    QObject::connect(&js, &JsChannel::recvMsgFromHtml, &center, &NoticeCenter::handleWebNoticeMsg);
    QObject::connect(&js, &JsChannel::recvMsgFromHtml, [&] { flowNs += flowClock.nsecsElapsed(); });

    Samples samples(paced + paired + count);
    ShowWatch watch;
    watch.samples = &samples;
    watch.clock.start();
    app.installEventFilter(&watch);
    // The transport's own handler reads the message; its text frame comes just before.
    QObject::connect(&channel, &CWebChannel::clientConnected, [&](WebSocketTransport *transport) {
        auto *socket = qobject_cast<QWebSocket *>(transport->parent());
        QObject::connect(socket, &QWebSocket::textFrameReceived, [&] {
            watch.receivedNs = watch.clock.nsecsElapsed();
            if (watch.firstInNs < 0)
                watch.firstInNs = watch.receivedNs;
        });
    });

    // The sound's own cost, before the page: nothing else runs in this process meanwhile.
    {
        const QSet<QByteArray> librariesBefore = mappedLibraries();
        const long dirtyBefore = rollupKiB("Private_Dirty");
        QElapsedTimer soundClock;
        soundClock.start();
        center.sound().prepare();
        const double preparedMs = soundClock.nsecsElapsed() / 1e6;
        const bool ready = waitFor(
                [&] { return !center.sound().effect() || center.sound().effect()->status() == QSoundEffect::Ready; },
                10000);
        const double readyMs = soundClock.nsecsElapsed() / 1e6;
        out << "notice sound: prepared in " << preparedMs << " ms, "
            << (center.sound().effect() ? (ready ? "ready" : "not ready") : "no sound server") << " after " << readyMs
            << " ms; private dirty +" << rollupKiB("Private_Dirty") - dirtyBefore << " KiB; libraries added:";
        for (const QByteArray &name : mappedLibraries() - librariesBefore)
            out << ' ' << name;
        out << '\n';
    }
    QWebEngineProfile profile; // off the record
    QWebEngineView view;
    auto *page = new BenchPage(&profile, &view);
    view.setPage(page);
    view.setGeometry(20, 60, 480, 320);
    view.show();
    view.load(QUrl(origin + QStringLiteral("/?ws=%1").arg(server->serverPort())));

    out << "page " << origin << ", web channel on 127.0.0.1:" << server->serverPort() << '\n';
    // Five warm-up notices at once: the last one ends on screen.
    const auto warmedUp = [&] {
        const auto &popups = manager.visiblePopups();
        return !popups.isEmpty() && popups.last()->title() == QStringLiteral("任务 -5");
    };
    if (!waitFor(warmedUp, 60000)) {
        out << "the page's warm-up notices did not pop up (" << watch.shows << " pop-ups shown)\n";
        setAppSettings(nullptr);
        return 1;
    }
    settle(4500);

    // Latency: one notice every 25 ms from the page, slower than the pop-ups take them.
    runScript(page, QStringLiteral("paced(0, %1, 25)").arg(paced));
    waitFor([&] { return samples.shownNs[paced - 1] >= 0; }, 60000);
    settle(4500);
    // Two notices at once every 50 ms: the second comes while the first waits to be handled.
    runScript(page, QStringLiteral("pairs(%1, %2, 50)").arg(paced).arg(paired));
    waitFor([&] { return samples.shownNs[paced + paired - 1] >= 0; }, 60000);
    settle(4500);

    const long pssBefore = rollupKiB("Pss");
    const long privateBefore = rollupKiB("Private_Dirty");
    watch.peakAlive = 0;
    const int showsBefore = watch.shows;

    // Burst: as fast as the channel takes them. A notice is handled once the notice flow has
    // returned for it; the last one must then be on screen.
    int handled = 0;
    qint64 lastHandledNs = -1;
    QObject::connect(&js, &JsChannel::recvMsgFromHtml, [&] {
        ++handled;
        lastHandledNs = watch.clock.nsecsElapsed();
    });
    const int first = paced + paired, last = first + count - 1;
    StallWatch stalls;
    stalls.start();
    handled = 0;
    flowNs = 0;
    watch.firstInNs = -1;
    runScript(page, QStringLiteral("burst(%1, %2)").arg(first).arg(count));
    waitFor([&] { return handled >= count && samples.shownNs[last] >= 0; }, 300000);
    stalls.stop();
    const int burstPeak = watch.peakAlive;
    const int burstShows = watch.shows - showsBefore;
    const QStringList expected = lastPopupsExpected(last, manager.maxVisible());
    waitFor([&] { return screenPopups(manager) == expected; }, 1500); // the slides end
    const QStringList onScreen = screenPopups(manager);
    settle(4500);
    const int aliveAfter = livePopups();
    const long pssAfter = rollupKiB("Pss");
    const long privateAfter = rollupKiB("Private_Dirty");

    const QJsonObject stamps = QJsonDocument::fromJson(runScript(page, QStringLiteral("stamps()")).toUtf8()).object();
    const Figures pacedFig = collect(samples, 0, paced, stamps);
    const Figures pairedFig = collect(samples, paced, paired, stamps);
    const qint64 firstIn = watch.firstInNs;
    const qint64 lastShown = samples.shownNs[last];
    const double burstSeconds
            = firstIn >= 0 && lastShown >= 0 ? (std::max(lastShown, lastHandledNs) - firstIn) / 1e9 : 0;

    out << "== through the page bridge (QWebEngineView page -> WebSocket -> CWebChannel -> webobj) ==\n";
    out << "paced, " << paced << " notices one per 25 ms, not shown: " << pacedFig.missed << '\n';
    printLatencies(out, pacedFig);
    out << "paired, " << paired << " notices two at once every 50 ms, not shown: " << pairedFig.missed << '\n';
    printLatencies(out, pairedFig);
    out << "burst, " << count << " notices, handled: " << handled << ", pop-ups built: " << burstShows << '\n';
    out << "  throughput: " << (burstSeconds > 0 ? qRound(count / burstSeconds) : 0) << " notices/s (" << burstSeconds
        << " s from the first frame in to the last shown; goal: at least 2000)\n";
    out << "  " << stalls.line() << '\n';
    out << "  time in the notice flow: " << flowNs / 1e6 << " ms\n";
    out << "  on screen at the end: " << onScreen.join(QLatin1String(", ")) << '\n';
    out << "  expected:             " << expected.join(QLatin1String(", "))
        << (onScreen == expected ? "  (same)" : "  (DIFFERENT)") << '\n';
    out << "  most pop-ups alive at once: " << burstPeak << " (limit " << manager.maxVisible() << ")\n";
    out << "  pop-ups alive after the burst settled: " << aliveAfter << '\n';
    out << "  PSS before burst: " << pssBefore << " KiB, after pop-ups gone: " << pssAfter << " KiB (delta "
        << (pssAfter - pssBefore) << " KiB; includes this process's share of the engine; goal: within 5120)\n";
    out << "  Private_Dirty before: " << privateBefore << " KiB, after: " << privateAfter << " KiB (delta "
        << (privateAfter - privateBefore) << " KiB)\n";
    out.flush();

    // Reference: a pop-up built for every notice (NotifyManager::addNotice one by one, all in
    // one event-loop pass, as a burst from the socket arrives).
    const int perNotice = std::min(count, 500);
    NotifyData data;
    data.kind = NoticeKind::TaskReminder;
    data.content = QStringLiteral("请在今天完成");
    watch.peakAlive = 0;
    const int showsBeforeReference = watch.shows;
    QElapsedTimer burst;
    stalls.start();
    burst.start();
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < perNotice; ++i) {
            data.title = QStringLiteral("任务 %1").arg(i);
            manager.addNotice(data);
        }
    });
    waitFor([&] { return watch.shows - showsBeforeReference >= perNotice; }, 300000);
    stalls.stop();
    const double perNoticeSeconds = burst.nsecsElapsed() / 1e9;
    settle(4500);
    out << "== reference: a pop-up built per notice (NotifyManager::addNotice, " << perNotice << " in one pass) ==\n";
    out << "  throughput: " << qRound(perNotice / perNoticeSeconds) << " notices/s (" << perNoticeSeconds
        << " s), pop-ups built: " << (watch.shows - showsBeforeReference) << '\n';
    out << "  " << stalls.line() << '\n';

    setAppSettings(nullptr);
    // Paced notices that bunch up (a busy machine) are shown as a burst, so some may not be built.
    const bool ok = burstPeak <= manager.maxVisible() && handled == count && onScreen == expected;
    return ok ? 0 : 1;
}
