#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// Who may download without a question. The service's own pages download at once (their
// exports may come after a server round trip, without a fresh gesture); a download that a
// page or frame of another origin may have started is asked about first, before anything is
// written. Downloads from one page that follow each other within seconds are a burst, asked
// about once, as a browser asks for automatic downloads.
class DownloadAcceptance
{
public:
    // Shows the question and returns true for 下载.
    using Asker = std::function<bool(const QString &question)>;
    // Tells whether an origin ("scheme://host:port") is the service's.
    using OriginCheck = std::function<bool(const QString &origin)>;

    explicit DownloadAcceptance(OriginCheck isServiceOrigin);
    // Without an asker nothing foreign is accepted.
    void setAsker(Asker asker) { m_asker = std::move(asker); }

    // initiators: the origins that may have started the download (empty: the client itself);
    // page: which page, for bursts; name: the file's plain name.
    bool accepts(const QStringList &initiators, const void *page, const QString &name);

private:
    struct Burst
    {
        QElapsedTimer lastDecision;
        bool answered = false; // the first question of the burst
        bool askedMany = false; // the question about several files
        bool allowed = false;
    };

    bool ask(const QString &question);

    OriginCheck m_isServiceOrigin;
    Asker m_asker;
    QHash<const void *, Burst> m_bursts;
};
