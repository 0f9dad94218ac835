#include "DownloadAcceptance.h"

#include <QCoreApplication>

namespace {

// A download within this time of the page's last one belongs to the same burst.
constexpr qint64 kBurstMs = 5000;

} // namespace

DownloadAcceptance::DownloadAcceptance(OriginCheck isServiceOrigin) : m_isServiceOrigin(std::move(isServiceOrigin)) { }

bool DownloadAcceptance::accepts(const QStringList &initiators, const void *page, const QString &name)
{
    QString foreign;
    for (const QString &origin : initiators) {
        if (!m_isServiceOrigin(origin)) {
            foreign = origin;
            break;
        }
    }
    if (foreign.isEmpty())
        return true;
    const QString who = foreign == QLatin1String("null")
                                ? QCoreApplication::translate("DownloadAcceptance", "页面中的一个无来源框架")
                                : foreign;

    Burst &burst = m_bursts[page];
    const bool inBurst = burst.lastDecision.isValid() && burst.lastDecision.elapsed() < kBurstMs;
    if (!inBurst)
        burst = Burst();
    bool allowed = burst.allowed;
    if (!burst.answered) {
        allowed = ask(QCoreApplication::translate("DownloadAcceptance", "%1 想要下载文件 %2").arg(who, name));
        burst.answered = true;
    } else if (burst.allowed && !burst.askedMany) {
        // A refused burst stays refused without more questions; an allowed one asks once more
        // for the rest.
        allowed = ask(QCoreApplication::translate("DownloadAcceptance", "%1 想要下载多个文件").arg(who));
        burst.askedMany = true;
    }
    burst.allowed = allowed;
    // From the answer on: the user's time to answer does not end the burst.
    burst.lastDecision.start();
    return allowed;
}

bool DownloadAcceptance::ask(const QString &question) { return m_asker && m_asker(question); }
