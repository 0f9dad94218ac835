#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The unread count on the tray icon: a red disc with white digits in the bottom-right corner.
namespace TrayBadge {

// What the disc says: "" for none, the count up to 99, "99+" above.
QString text(int count);
// pixmap with the badge drawn on it; an unchanged copy when count is 0 or less.
QPixmap drawn(const QPixmap &pixmap, int count);
// Every size of icon with its badge.
QIcon icon(const QIcon &icon, int count);

} // namespace TrayBadge
