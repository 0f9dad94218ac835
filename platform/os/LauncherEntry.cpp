#include "LauncherEntry.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

LauncherEntry::LauncherEntry(const QString &desktopId)
    : m_appUri(QLatin1String("application://") + desktopId + QLatin1String(".desktop"))
{ }

void LauncherEntry::setCount(int count)
{
    count = qMax(0, count);
    if (count == m_count)
        return;
    m_count = count;
    // Docks take the entry from the first argument; the path only has to be the program's own.
    const QByteArray pathId = QCryptographicHash::hash(m_appUri.toUtf8(), QCryptographicHash::Md5).toHex();
    QDBusMessage update = QDBusMessage::createSignal(
            QLatin1String("/com/canonical/unity/launcherentry/") + QString::fromLatin1(pathId),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << m_appUri
           << QVariantMap {{QStringLiteral("count"), qint64(count)}, {QStringLiteral("count-visible"), count > 0}};
    QDBusConnection::sessionBus().send(update);
}
