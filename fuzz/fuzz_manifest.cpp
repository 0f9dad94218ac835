// The version manifest as the service sends it: the reader never fails on any body, keeps
// only the switches its rules allow, and the version offer follows the dotted-number rule. The
// same bytes as a Retry-After header give no wait or one that is not negative.
#include "update/CheckSchedule.h"
#include "update/VersionManifest.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The offer for a client of 1.9.4, written out from the rule: plain numbers with single dots,
// at least three of them, the first three compared as numbers.
VersionOffer expectedOffer(const QString &latest)
{
    static const QRegularExpression plain(QStringLiteral("\\A(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))+\\z"));
    if (!plain.match(latest).hasMatch())
        return VersionOffer::None;
    const QStringList pieces = latest.split(QLatin1Char('.'));
    if (pieces.size() < 3)
        return VersionOffer::Malformed;
    // Numbers of any length, compared by length and then digit by digit against 1.9.4.
    const QStringList own {QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("4")};
    for (int i = 0; i < 3; ++i) {
        const auto key = [](const QString &n) { return QString(30 - qMin(n.size(), 30), QLatin1Char('0')) + n; };
        if (pieces.at(i).size() > 30)
            return VersionOffer::Newer;
        if (key(pieces.at(i)) != key(own.at(i)))
            return key(pieces.at(i)) > key(own.at(i)) ? VersionOffer::Newer : VersionOffer::UpToDate;
    }
    return VersionOffer::UpToDate;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    const std::optional<qint64> wait = retryAfterMs(body, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    check(!wait || *wait >= 0);
    const std::optional<VersionManifest> manifest = VersionManifest::read(body, QStringLiteral("linux"));
    if (!manifest)
        return 0;
    if (manifest->checkUpdateInterval)
        check(*manifest->checkUpdateInterval > 59);
    if (manifest->noticePolicy || manifest->noticeStayTime || manifest->checkUpdateInterval)
        check(manifest->hasGlobal);
    if (manifest->noticeStayTime)
        check(*manifest->noticeStayTime > 0);
    if (manifest->noticePolicy) {
        const NoticePolicy &policy = *manifest->noticePolicy;
        check(!policy.stayMs || *policy.stayMs >= 2000);
        // "<busicType>-<key>": neither the type nor the kind is -1, and the key is not empty.
        for (auto it = policy.popupKeys.cbegin(); it != policy.popupKeys.cend(); ++it) {
            const int dash = it.key().indexOf(QLatin1Char('-'), 1);
            bool isNumber = false;
            const int type = it.key().left(dash).toInt(&isNumber);
            check(dash > 0 && isNumber && type != -1 && dash + 1 < it.key().size());
            check(int(it.value()) != -1);
        }
    }
    check(manifest->hasPlatform || manifest->latestVersion.isEmpty());
    check(manifest->rollout >= 0 && manifest->rollout <= 1);
    check(compareVersions(manifest->latestVersion, QStringLiteral("1.9.4")) == expectedOffer(manifest->latestVersion));
    return 0;
}
