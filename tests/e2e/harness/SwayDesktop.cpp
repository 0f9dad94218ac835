/*
 * Runs a headless sway session under an unprivileged account, so that clients can be shown on it
 * and inspected. start() uses fixed paths below /tmp, so enterPrivateTmp() has to come first for
 * them to be private. It launches sway and finds two sockets: one is handed to clients through
 * their environment, the other carries the swaymsg queries whose JSON answers the window and
 * workspace lookups. startNotificationServer() adds a session bus and mako, and needs the Wayland
 * socket that start() found.
 */
#include "SwayDesktop.h"

#include "TarvikProcess.h"
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The account for sway, the bus, mako and xhost. They are switched to it with runuser, which takes
// root.
const char kUser[] = "nobody";
constexpr int kStartMs = 15000;

// Depth first through nodes and floating nodes.
QJsonObject findNode(const QJsonObject &node, const std::function<bool(const QJsonObject &)> &matches)
{
    // The node itself is tested before its children, so the outermost match wins. An empty object
    // stands for no match.
    if (matches(node))
        return node;
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            const QJsonObject found = findNode(child.toObject(), matches);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

} // namespace

bool SwayDesktop::enterPrivateTmp()
{
    // A checkout below /tmp would vanish under the private one, and the tests with it.
    if (QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().startsWith(QLatin1String("/tmp/")))
        return false;
    // The order matters. The process first gets a mount namespace of its own, then all mounts in
    // it are made private, and only then is /tmp covered; without the middle step the new /tmp
    // could spread to the rest of the system. Processes started later inherit this view. Mode 1777
    // lets the unprivileged account write there too.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
}

bool SwayDesktop::start()
{
    m_runtimeDir = QStringLiteral("/tmp/sway-runtime");
    const QString home = QStringLiteral("/tmp/sway-home");
    QDir().mkpath(m_runtimeDir);
    QDir().mkpath(home);
    QFile config(home + QStringLiteral("/config"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // One output of a laptop's size; windows without borders, so positions are the surfaces'.
    config.write("output HEADLESS-1 resolution 1280x800\n"
                 "default_border none\n"
                 "focus_on_window_activation focus\n");
    // Xwayland takes the lowest display whose lock file and sockets are free: in the private
    // /tmp only the suite's X server's abstract socket is taken, so it never meets that server.
    config.write(m_xwayland ? "xwayland enable\n" : "xwayland disable\n");
    // Writes out what is still buffered, as sway opens the file by name further down.
    config.close();
    // The folders were made by the test's own user, but sway has to create its sockets in one of
    // them. A runtime folder must belong to its user and be closed to others, hence 0700.
    if (!runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QLatin1String(kUser), m_runtimeDir, home}).ok()
        || !runTool(QStringLiteral("chmod"), {QStringLiteral("0700"), m_runtimeDir}).ok())
        return false;

    // Built from nothing, so that no variable of the test's own session, such as DISPLAY, reaches
    // sway. The WLR variables select a backend without a screen, accept that there are no input
    // devices, and draw in software so that no GPU is needed.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_sway.setProcessEnvironment(env);
    m_sway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sway.setStandardOutputFile(QProcess::nullDevice());
    m_sway.start(QStringLiteral("runuser"), {QStringLiteral("-u"), QLatin1String(kUser), QStringLiteral("--"),
                                             QStringLiteral("sway"), QStringLiteral("-c"), config.fileName()});
    if (!m_sway.waitForStarted(kStartMs))
        return false;
    const QDir runtime(m_runtimeDir);
    // A started runuser says nothing about sway itself, so the sockets are the sign that it is up.
    // Both have to be there before either path is stored.
    const bool up = waitUntil(
            [&] {
                // Sockets are not regular files, and entryList() leaves them out without
                // QDir::System.
                const QStringList ipc = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
                // The single wildcard character matches wayland-1 but not the wayland-1.lock
                // beside it.
                const QStringList wayland = runtime.entryList({QStringLiteral("wayland-?")}, QDir::System);
                if (ipc.isEmpty() || wayland.isEmpty())
                    return false;
                m_ipcSocket = runtime.filePath(ipc.first());
                m_socket = runtime.filePath(wayland.first());
                return true;
            },
            kStartMs);
    if (!up)
        qWarning("sway did not start");
    // A socket file alone does not prove that sway answers, so one query has to succeed as well.
    return up && !message({QStringLiteral("-t"), QStringLiteral("get_outputs")}).isEmpty();
}

void SwayDesktop::stop()
{
    // mako is a client of both the bus and sway, so it goes first, then the bus, and sway last.
    for (QProcess *helper : {&m_mako, &m_bus}) {
        if (helper->state() != QProcess::NotRunning) {
            helper->terminate();
            helper->waitForFinished(5000);
        }
    }
    if (m_sway.state() == QProcess::NotRunning)
        return;
    m_sway.terminate();
    if (!m_sway.waitForFinished(5000)) {
        m_sway.kill();
        m_sway.waitForFinished(5000);
    }
}

void SwayDesktop::addClientEnvironment(QProcessEnvironment &env) const
{
    // A path: the client keeps its own runtime folder.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Keeps the client from reaching the X server of the test's own session.
    env.remove(QStringLiteral("DISPLAY"));
    // The address is set by startNotificationServer(), so that has to run before this if the
    // client is to find the bus.
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
}

void SwayDesktop::addClientEnvironment(TarvikProcess &tarvik) const
{
    // Starts out empty, so the loop hands over only what this desktop sets and not the test's
    // whole environment.
    QProcessEnvironment env;
    addClientEnvironment(env);
    for (const QString &name : env.keys())
        tarvik.setEnv(name, env.value(name));
}

QByteArray SwayDesktop::message(const QStringList &args) const
{
    const ToolResult result
            = runTool(QStringLiteral("swaymsg"), QStringList {QStringLiteral("-s"), m_ipcSocket} + args);
    // A failed call gives an empty answer. It parses to empty JSON, so the lookups below then
    // report nothing found.
    return result.ok() ? result.output : QByteArray();
}

QJsonObject SwayDesktop::windowOf(qint64 pid) const
{
    const QJsonObject tree
            = QJsonDocument::fromJson(message({QStringLiteral("-t"), QStringLiteral("get_tree")})).object();
    return findNode(tree, [pid](const QJsonObject &node) {
        // Only nodes that show a window have an app_id, which passes over outputs, workspaces and
        // plain containers. If the process has several windows, the first one in the tree is
        // returned.
        return node.value(QLatin1String("pid")).toInt() == pid && node.contains(QLatin1String("app_id"));
    });
}

QString SwayDesktop::focusedWorkspace() const
{
    const QJsonArray workspaces
            = QJsonDocument::fromJson(message({QStringLiteral("-t"), QStringLiteral("get_workspaces")})).array();
    for (const QJsonValue &workspace : workspaces) {
        if (workspace.toObject().value(QLatin1String("focused")).toBool())
            return workspace.toObject().value(QLatin1String("name")).toString();
    }
    // Reached when the query failed or no workspace has the focus.
    return {};
}

bool SwayDesktop::screenshot(const QString &path) const
{
    // Based on the test's environment so that grim is found on its PATH, with the display
    // variables then turned to sway.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    addClientEnvironment(env);
    QProcess grim;
    grim.setProcessEnvironment(env);
    grim.start(QStringLiteral("grim"), {path});
    // waitForFinished() is also false when grim could not be started, so a missing program gives
    // false like a timeout.
    return grim.waitForFinished(10000) && grim.exitCode() == 0;
}

QString SwayDesktop::xwaylandDisplay() const
{
    // The names begin with a dot, so QDir::Hidden is needed. Taking the first match relies on a
    // private /tmp, where no other server's lock file lies.
    const QStringList locks
            = QDir(QStringLiteral("/tmp")).entryList({QStringLiteral(".X*-lock")}, QDir::Hidden | QDir::Files);
    if (locks.isEmpty())
        return {};
    QString number = locks.first();
    number.remove(QStringLiteral(".X")).remove(QStringLiteral("-lock"));
    const QString display = QLatin1Char(':') + number;
    // A lock file named .X0-lock gives the number 0 and the display :0, but it is reported only
    // once the socket X0 exists too, since clients connect through that.
    return QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + number) ? display : QString();
}

bool SwayDesktop::admitRootToXwayland() const
{
    // The display may appear later than the sockets start() waits for, so it is polled for here.
    if (!waitUntil([&] { return !xwaylandDisplay().isEmpty(); }, kStartMs))
        return false;
    QProcess xhost;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("DISPLAY"), xwaylandDisplay());
    xhost.setProcessEnvironment(env);
    // Xwayland belongs to the desktop's user and may refuse clients that run as root. The access
    // list can be changed only by someone already admitted, so xhost runs as that user, and it has
    // to do so before a root client connects.
    xhost.start(QStringLiteral("runuser"), {QStringLiteral("-u"), QLatin1String(kUser), QStringLiteral("--"),
                                            QStringLiteral("xhost"), QStringLiteral("+si:localuser:root")});
    return xhost.waitForFinished(kStartMs) && xhost.exitCode() == 0;
}

void SwayDesktop::addXwaylandClientEnvironment(QProcessEnvironment &env) const
{
    // The order matters: this call selects the Wayland platform and removes DISPLAY, and the two
    // lines after it override that for an X client.
    addClientEnvironment(env);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), xwaylandDisplay());
}

bool SwayDesktop::startNotificationServer()
{
    // The desktop's user owns the bus; Tarvik and the test, as root, may talk on it too.
    const QString config = m_runtimeDir + QStringLiteral("/session-bus.conf");
    const QString socket = m_runtimeDir + QStringLiteral("/bus");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                       .arg(socket)
                       .toUtf8());
    file.close();
    runTool(QStringLiteral("chown"), {QLatin1String(kUser), config});
    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_bus.setStandardOutputFile(QProcess::nullDevice());
    // With --nofork the daemon stays the process that was started here, so stop() can end it
    // through m_bus.
    m_bus.start(QStringLiteral("runuser"),
                {QStringLiteral("-u"), QLatin1String(kUser), QStringLiteral("--"), QStringLiteral("dbus-daemon"),
                 QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config});
    // mako connects to the bus as it starts, so the socket has to exist first.
    if (!m_bus.waitForStarted(kStartMs) || !waitUntil([&] { return QFile::exists(socket); }, kStartMs))
        return false;
    // Set only now, so that after a failed start clients are not given the address of a bus that
    // is not there.
    m_busAddress = QStringLiteral("unix:path=") + socket;

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp/sway-home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    m_mako.setProcessEnvironment(env);
    m_mako.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mako.setStandardOutputFile(QProcess::nullDevice());
    m_mako.start(QStringLiteral("runuser"),
                 {QStringLiteral("-u"), QLatin1String(kUser), QStringLiteral("--"), QStringLiteral("mako")});
    // True means that the process was launched. mako takes its name on the bus some time after
    // that, which a caller that sends a notice at once has to allow for.
    return m_mako.waitForStarted(kStartMs);
}
