#include "RecentNotices.h"

namespace {
constexpr int kLabelChars = 40;
}

void RecentNotices::add(const QString &label, const QString &rawMsg, std::function<void()> open, const QTime &time)
{
    m_entries.prepend({time, label, rawMsg, std::move(open)});
    while (m_entries.size() > kCapacity)
        m_entries.removeLast();
}

QString RecentNotices::menuText(const Entry &entry)
{
    // A tab would start the shortcut column, a line break a second line.
    QString label = entry.label.simplified();
    if (label.size() > kLabelChars)
        label = label.left(kLabelChars) + QStringLiteral("…");
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    return entry.time.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') + label;
}
