#pragma once

#include <QList>
#include <QString>
#include <QTime>

#include <functional>

// The last notices of this run, newest first, so that one that went by unseen can still be
// opened: pop-ups pushed out or faded, balloons, desktop notifications, web notifications alike.
class RecentNotices
{
public:
    static constexpr int kCapacity = 20;

    struct Entry
    {
        QTime time;
        QString label; // "任务提醒：整理周报"
        QString rawMsg; // the notice text exactly as the page sent it
        QString invitationId; // an invitation's busicId, while it waits for an answer
        std::function<void()> open; // set for a web notification: its click
    };

    void add(const QString &label, const QString &rawMsg, const QTime &time = QTime::currentTime());
    // An invitation stays answerable from the list until it is answered, wherever that is.
    void addInvitation(const QString &label, const QString &rawMsg, const QString &busicId,
                       const QTime &time = QTime::currentTime());
    // A web notification of a page: opening it runs open (the page's click handler).
    void addWebNotification(const QString &label, std::function<void()> open, const QTime &time = QTime::currentTime());
    void markAnswered(const QString &busicId);
    void clear() { m_entries.clear(); }
    const QList<Entry> &entries() const { return m_entries; }

    // "14:05 任务提醒：整理周报", as a menu entry: one line, cut when long, '&' shown as itself.
    static QString menuText(const Entry &entry);

private:
    void prepend(Entry entry);

    QList<Entry> m_entries;
};
