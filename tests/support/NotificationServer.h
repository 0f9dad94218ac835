#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace notificationserver {
constexpr char kMarker[] = "TARVIK_TEST_PRIVATE_BUS";
const QString kName = QStringLiteral("org.freedesktop.Notifications");
} // namespace notificationserver

// Runs this test program again on a session bus of its own (dbus-run-session), which ends
// with it. The bus starts no services on demand: dunst, installed here, would otherwise answer
// before the test starts it. Call it first in main().
inline void runOnPrivateSessionBus(char **argv)
{
    using namespace notificationserver;
    if (const char *config = std::getenv(kMarker)) {
        // The bus has read it.
        std::remove(config);
        return;
    }
    const QByteArray config
            = QDir::tempPath().toLocal8Bit() + "/tarvik-test-bus-" + QByteArray::number(getpid()) + ".conf";
    QFile file(QString::fromLocal8Bit(config));
    if (!file.open(QIODevice::WriteOnly))
        std::exit(1);
    file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    file.close();
    setenv(kMarker, config.constData(), 1);
    const QByteArray configArg = "--config-file=" + config;
    std::vector<char *> args {const_cast<char *>("dbus-run-session"), const_cast<char *>(configArg.constData()),
                              const_cast<char *>("--")};
    for (char **arg = argv; *arg; ++arg)
        args.push_back(*arg);
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror("dbus-run-session");
    std::exit(1);
}

// Debian's dunst on the session bus, as the desktop's notification server: its pop-ups at the
// top left, away from Tarvik's; a left click invokes a notice's default action.
class NotificationServer
{
public:
    ~NotificationServer() { stop(); }

    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("dunstrc"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("[global]\n"
                   "    origin = top-left\n"
                   "    offset = 20x20\n"
                   "    width = 300\n"
                   "    height = 120\n"
                   "    idle_threshold = 0\n"
                   "    mouse_left_click = do_action, close_current\n");
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
        if (!m_process.waitForStarted(5000))
            return false;
        return QTest::qWaitFor(
                [] {
                    return QDBusConnection::sessionBus().interface()->isServiceRegistered(notificationserver::kName);
                },
                10000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // dunstctl's answer: the notices it shows, or those it has closed, as JSON.
    static QByteArray ask(const QStringList &args)
    {
        QProcess tool;
        tool.start(QStringLiteral("dunstctl"), args);
        tool.waitForFinished(10000);
        return tool.readAllStandardOutput();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
