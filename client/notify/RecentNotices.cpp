/*
 * Keeps a bounded list of notices and makes their menu texts. Every way of adding ends in
 * prepend(), which alone keeps the order and the limit.
 */
#include "RecentNotices.h"

namespace {
constexpr int kLabelChars = 40;
}

void RecentNotices::add(const QString &label, const QString &rawMsg, const QTime &time)
{
    // The empty id marks an entry that waits for no answer.
    addInvitation(label, rawMsg, QString(), time);
}

void RecentNotices::addWebNotification(const QString &label, std::function<void()> open, const QTime &time)
{
    prepend({time, label, QString(), QString(), std::move(open)});
}

void RecentNotices::addInvitation(const QString &label, const QString &rawMsg, const QString &busicId,
                                  const QTime &time)
{
    prepend({time, label, rawMsg, busicId, {}});
}

void RecentNotices::prepend(Entry entry)
{
    m_entries.prepend(std::move(entry));
    while (m_entries.size() > kCapacity)
        m_entries.removeLast();
}

void RecentNotices::markAnswered(const QString &busicId)
{
    // Entries without an invitation hold an empty id too, so an empty argument has nothing to
    // clear.
    if (busicId.isEmpty())
        return;
    for (Entry &entry : m_entries) {
        if (entry.invitationId == busicId)
            entry.invitationId.clear();
    }
}

QString RecentNotices::menuText(const Entry &entry)
{
    // A tab would start the shortcut column, a line break a second line.
    QString label = entry.label.simplified();
    // Cut before '&' is doubled, so the cut cannot split a pair: 41 characters become 40 and "…".
    if (label.size() > kLabelChars)
        label = label.left(kLabelChars) + QStringLiteral("…");
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    return entry.time.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') + label;
}
