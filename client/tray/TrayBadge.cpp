#include "TrayBadge.h"

#include <QFont>
#include <QPainter>

namespace TrayBadge {

QString text(int count)
{
    if (count <= 0)
        return QString();
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QPixmap drawn(const QPixmap &pixmap, int count)
{
    const QString label = text(count);
    QPixmap result = pixmap;
    if (label.isEmpty() || result.isNull())
        return result;

    // Big enough to read on a 16 px tray icon, small enough to leave the icon recognisable.
    const QSize size = result.size() / result.devicePixelRatio();
    const qreal side = qMin(size.width(), size.height());
    const qreal height = side * 0.6;
    const qreal width = label.size() > 1 ? qMin(qreal(size.width()), height * (0.45 + 0.4 * label.size())) : height;
    const QRectF disc(size.width() - width, size.height() - height, width, height);

    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe5, 0x1c, 0x23));
    painter.drawRoundedRect(disc, height / 2, height / 2);

    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(qMax(6, int(height * (label.size() > 2 ? 0.62 : 0.8))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, label);
    return result;
}

QIcon icon(const QIcon &icon, int count)
{
    if (count <= 0)
        return icon;
    QIcon badged;
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
    for (const QSize &size : sizes)
        badged.addPixmap(drawn(icon.pixmap(size), count));
    return badged;
}

} // namespace TrayBadge
