#include "DownloadSources.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const QString kScriptName = QStringLiteral("tarvik-download-sources");
// An invisible separator first: no page prints this by chance.
const QString kMark = QStringLiteral("\u2063tarvik-download-source ");
constexpr int kMaxFrames = 64;
constexpr int kMaxLinks = 32;
// A click and the download it starts arrive together; an older click tells nothing.
constexpr qint64 kClickMs = 10000;

// Capture phase on the window: the page's own listeners run after it and cannot hide the click.
const char kScript[] = R"JS((function () {
  "use strict";
  var mark = "\u2063tarvik-download-source ";
  console.debug(mark + JSON.stringify({ origin: location.origin }));
  window.addEventListener("click", function (event) {
    var target = event.target;
    var link = target && target.closest ? target.closest("a[download], area[download]") : null;
    if (link && link.href)
      console.debug(mark + JSON.stringify({ origin: location.origin, href: link.href }));
  }, true);
})();)JS";

QString originOf(const QUrl &url)
{
    if (url.scheme().isEmpty() || url.host().isEmpty())
        return QStringLiteral("null");
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void appendOnce(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

} // namespace

void DownloadSources::installScript(QWebEngineProfile *profile)
{
    if (!profile->scripts()->findScripts(kScriptName).isEmpty())
        return;
    QWebEngineScript script;
    script.setName(kScriptName);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QString::fromUtf8(kScript));
    profile->scripts()->insert(script);
}

bool DownloadSources::take(const QString &message, const QString &sourceId)
{
    if (!message.startsWith(kMark) || sourceId != QLatin1String("userscript:") + kScriptName)
        return false;
    const QJsonObject report = QJsonDocument::fromJson(message.mid(kMark.size()).toUtf8()).object();
    const QString origin = report.value(QStringLiteral("origin")).toString();
    if (origin.isEmpty())
        return true;
    if (!report.contains(QStringLiteral("href"))) {
        if (m_frameOrigins.size() < kMaxFrames)
            appendOnce(m_frameOrigins, origin);
        return true;
    }
    ClickedLink link {QUrl(report.value(QStringLiteral("href")).toString()), origin, QElapsedTimer()};
    link.since.start();
    m_clickedLinks.append(link);
    while (m_clickedLinks.size() > kMaxLinks)
        m_clickedLinks.removeFirst();
    return true;
}

void DownloadSources::pageLoadStarted()
{
    m_frameOrigins.clear();
    m_clickedLinks.clear();
}

QStringList DownloadSources::initiators(const QUrl &url, const QUrl &pageUrl) const
{
    QStringList origins;
    appendOnce(origins, originOf(pageUrl));
    bool clicked = false;
    for (const ClickedLink &link : m_clickedLinks) {
        if (link.href == url && link.since.elapsed() < kClickMs) {
            appendOnce(origins, link.origin);
            clicked = true;
        }
    }
    if (url.scheme() == QLatin1String("blob")) {
        // "blob:https://host:port/uuid": only a document of that origin can make it.
        appendOnce(origins, originOf(QUrl(url.path())));
    } else if (!clicked) {
        // A frame that navigated itself to an attachment of its own origin, or to a data: URL,
        // which carries no origin: any frame of the page may have.
        const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
        for (const QString &frame : m_frameOrigins)
            if (!web || frame == originOf(url))
                appendOnce(origins, frame);
    }
    return origins;
}
