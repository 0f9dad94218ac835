#include "ColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace ColorScheme {

namespace {

constexpr int kPortalTimeoutMs = 500;

// The value of key in [group] of an ini-style text; empty when absent.
QString iniValue(const QString &text, const QString &group, const QString &key)
{
    QString current;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        if (current != group)
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

bool namesDarkTheme(const QString &theme)
{
    static const QRegularExpression dark(QStringLiteral("([-:_]dark)$"), QRegularExpression::CaseInsensitiveOption);
    return dark.match(theme.trimmed()).hasMatch();
}

QString readConfigFile(const QString &relativePath)
{
    const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, relativePath);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(256 * 1024));
}

Preference askPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Preference::None;
    QDBusMessage read = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(read, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return Preference::None;
    // A variant holding a variant holding the number.
    QVariant value = reply.arguments().constFirst();
    while (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? fromPortalValue(number) : Preference::None;
}

} // namespace

Preference fromPortalValue(uint value)
{
    switch (value) {
    case 1:
        return Preference::Dark;
    case 2:
        return Preference::Light;
    default:
        return Preference::None;
    }
}

Preference fromGtkSettings(const QString &gtkTheme, const QString &settingsIni)
{
    if (!gtkTheme.isEmpty())
        return namesDarkTheme(gtkTheme) ? Preference::Dark : Preference::Light;
    const QString prefer
            = iniValue(settingsIni, QStringLiteral("Settings"), QStringLiteral("gtk-application-prefer-dark-theme"));
    if (prefer == QLatin1String("1") || prefer.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return Preference::Dark;
    const QString theme = iniValue(settingsIni, QStringLiteral("Settings"), QStringLiteral("gtk-theme-name"));
    if (theme.isEmpty())
        return Preference::None;
    return namesDarkTheme(theme) ? Preference::Dark : Preference::Light;
}

Preference fromKdeGlobals(const QString &kdeGlobals)
{
    const QString scheme = iniValue(kdeGlobals, QStringLiteral("General"), QStringLiteral("ColorScheme"));
    if (scheme.isEmpty())
        return Preference::None;
    return scheme.contains(QLatin1String("dark"), Qt::CaseInsensitive) ? Preference::Dark : Preference::Light;
}

bool desktopPrefersDark()
{
    Preference preference = askPortal();
    if (preference == Preference::None)
        preference = fromGtkSettings(qEnvironmentVariable("GTK_THEME"),
                                     readConfigFile(QStringLiteral("gtk-3.0/settings.ini")));
    if (preference == Preference::None)
        preference = fromKdeGlobals(readConfigFile(QStringLiteral("kdeglobals")));
    return preference == Preference::Dark;
}

} // namespace ColorScheme
