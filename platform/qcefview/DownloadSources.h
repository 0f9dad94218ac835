#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebEngineProfile;

// Which frames of a page may have started a download. The engine names only the page; a
// script of the client's own (in a world of its own, which the page cannot reach) tells from
// every frame its origin as it is made, and the download links clicked in it.
class DownloadSources
{
public:
    // Adds the frames' script to the profile.
    static void installScript(QWebEngineProfile *profile);

    // Takes a console message of the frames' script; false for any other message.
    bool take(const QString &message, const QString &sourceId);
    // The page's main frame moved on: its frames went with it.
    void pageLoadStarted();

    // The origins ("scheme://host:port", or "null") that may have started a download of url
    // in a page whose main frame shows pageUrl: the frames that clicked a link to it, the
    // origin of a blob: URL, and, when nothing tells better, every frame that could have.
    QStringList initiators(const QUrl &url, const QUrl &pageUrl) const;

private:
    struct ClickedLink
    {
        QUrl href;
        QString origin;
        QElapsedTimer since;
    };

    QStringList m_frameOrigins;
    QList<ClickedLink> m_clickedLinks;
};
