// The version manifest as the service sends it: the reader never fails on any body, keeps
// only the switches its rules allow, and the version offer follows the dotted-number rule. The
// same bytes as a Retry-After header give no wait or one that is not negative.
#include "update/CheckSchedule.h"
#include "update/VersionManifest.h"

#include <QDateTime>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The offer for a client of 1.9.4 (0x10904), written out from the rule: pieces at ".",
// empty ones dropped, decimal numbers (others 0), (a << 16 | b << 8 | c) as signed 32 bits.
VersionOffer expectedOffer(const QString &latest)
{
    if (latest.isEmpty() || !latest.contains(QLatin1Char('.')))
        return VersionOffer::None;
    const QStringList pieces = latest.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 3)
        return VersionOffer::Malformed;
    quint32 number = 0;
    for (int i = 0; i < 3; ++i)
        number |= quint32(pieces.at(i).toInt(nullptr, 10)) << (8 * (2 - i));
    return qint32(number) > 0x10904 ? VersionOffer::Newer : VersionOffer::UpToDate;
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
