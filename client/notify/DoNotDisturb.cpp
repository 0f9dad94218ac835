/*
 * Follows GNOME's banner setting through two gsettings processes: one reads the current value
 * during construction, the other keeps running and reports changes. Both outputs go through read,
 * which inverts the value (banners off means do not disturb) and signals real changes.
 */
#include "DoNotDisturb.h"

#include <QStandardPaths>

namespace {
const QString kSchema = QStringLiteral("org.gnome.desktop.notifications");
const QString kKey = QStringLiteral("show-banners");

bool onGnome()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}
} // namespace

DoNotDisturb::DoNotDisturb(QObject *parent) : QObject(parent)
{
    // Another desktop's session may carry a stale GNOME setting: it counts on GNOME only.
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (!onGnome() || gsettings.isEmpty())
        return;
    // Blocks for up to two seconds. A change found here is signalled before anyone can connect, so
    // the owner has to ask isOn() after construction.
    QProcess get;
    get.start(gsettings, {QStringLiteral("get"), kSchema, kKey});
    if (get.waitForFinished(2000) && get.exitStatus() == QProcess::NormalExit && get.exitCode() == 0)
        read(get.readAllStandardOutput());
    // Each change comes as a line "show-banners: false".
    connect(&m_monitor, &QProcess::readyReadStandardOutput, this, [this] {
        // Output may arrive in pieces; an incomplete line waits for its rest.
        while (m_monitor.canReadLine())
            read(m_monitor.readLine());
    });
    m_monitor.setStandardErrorFile(QProcess::nullDevice());
    m_monitor.start(gsettings, {QStringLiteral("monitor"), kSchema, kKey});
}

DoNotDisturb::~DoNotDisturb()
{
    if (m_monitor.state() == QProcess::NotRunning)
        return;
    m_monitor.kill();
    m_monitor.waitForFinished(1000);
}

void DoNotDisturb::read(const QByteArray &output)
{
    // Takes the text after the last space: "show-banners: false" gives "false". A bare "true" has
    // no space, so -1 + 1 = 0 keeps it whole.
    const QByteArray value = output.mid(output.lastIndexOf(' ') + 1).trimmed();
    if (value != "true" && value != "false")
        return;
    const bool on = value == "false";
    if (on == m_on)
        return;
    m_on = on;
    emit changed(on);
}
