/*
 * Reads the service's version manifest from JSON bytes and answers the version questions that its
 * texts raise. VersionManifest::read parses the body, copies the wanted members and lets
 * readNoticePolicy turn the notice part into a policy. It stores versions as text and judges none
 * of them. The comparing functions take plain strings and keep nothing between calls, so they can
 * be used in any order and without a manifest.
 */
#include "VersionManifest.h"

#include "bridge/PageJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringList>

#include <climits>

namespace {

// A smaller interval is dropped rather than raised to this: 59 leaves checkUpdateInterval empty,
// 60 is kept.
constexpr int kMinCheckInterval = 60;

// Each block runs only when its member is there, so whatever the manifest leaves out keeps the
// default that NoticePolicy starts with.
NoticePolicy readNoticePolicy(const QJsonObject &forceNotice)
{
    NoticePolicy policy;
    if (forceNotice.contains(QLatin1String("stayTime"))) {
        // The product is formed in 64 bits and narrowed last: 5 gives 5000, while 3000000 would
        // give 3000000000 and is held at 2147483647.
        const int seconds = jsonWholeNumber(forceNotice.value(QLatin1String("stayTime")));
        // Capped so that a huge value from the manifest cannot wrap into a negative time.
        policy.stayMs = seconds < 2 ? kDefaultPopupStayMs : int(qMin<qint64>(qint64(seconds) * 1000, INT_MAX));
    }

    if (forceNotice.contains(QLatin1String("busicTypes"))) {
        const QJsonArray types = forceNotice.value(QLatin1String("busicTypes")).toArray();
        for (const QJsonValue &type : types)
            policy.popupBusicTypes.append(jsonWholeNumber(type));
    }

    if (forceNotice.contains(QLatin1String("noticeInfo"))) {
        const QJsonArray rules = forceNotice.value(QLatin1String("noticeInfo")).toArray();
        for (const QJsonValue &ruleValue : rules) {
            const QJsonObject rule = ruleValue.toObject();
            // Presence is tested before reading because an absent member would read as 0, which
            // passes the -1 test below and would count as a real target.
            if (!rule.contains(QLatin1String("targetType")))
                continue;
            const int target = jsonWholeNumber(rule.value(QLatin1String("targetType")));
            if (target == -1 || !rule.contains(QLatin1String("busicType")))
                continue;
            const int busicType = jsonWholeNumber(rule.value(QLatin1String("busicType")));
            if (busicType == -1 || !rule.contains(QLatin1String("key")))
                continue;
            const QJsonArray keys = rule.value(QLatin1String("key")).toArray();
            for (const QJsonValue &keyValue : keys) {
                const QString key = jsonText(keyValue);
                // Business type and key form one lookup text: type 3 with key "abc" is stored
                // under "3-abc". When two rules name the same pair, the later one wins.
                if (!key.isEmpty())
                    policy.popupKeys[QString::number(busicType) + QLatin1Char('-') + key] = NoticeKind(target);
            }
        }
    }
    return policy;
}

// Empty parts are skipped, so "1..2" and ".1.2" both give the pieces 1 and 2.
QStringList pieces(const QString &dotted) { return dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts); }

// A piece as a decimal integer; absent pieces and non-numbers are 0.
quint32 piece(const QStringList &list, int index)
{
    return index < list.size() ? quint32(list.at(index).toInt(nullptr, 10)) : 0u;
}

// The first two pieces of a dotted clearing version, compared as one number.
qint32 clearingKey(const QStringList &list) { return qint32(((piece(list, 0) << 8) | piece(list, 1)) << 8); }

} // namespace

std::optional<VersionManifest> VersionManifest::read(const QByteArray &body, const QString &platform)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    const QJsonObject top = doc.object();
    VersionManifest m;

    if (top.contains(QLatin1String("global"))) {
        // Set for the member's presence alone; a "global" that is not an object then reads as one
        // without members.
        m.hasGlobal = true;
        const QJsonObject global = top.value(QLatin1String("global")).toObject();
        if (global.contains(QLatin1String("forceNotice"))) {
            const QJsonObject policy = global.value(QLatin1String("forceNotice")).toObject();
            if (policy.contains(QLatin1String("status")) && jsonWholeNumber(policy.value(QLatin1String("status"))) == 1)
                m.noticePolicy = readNoticePolicy(policy);
        }
        const QJsonObject systemInfo = global.value(QLatin1String("systemInfo")).toObject();
        // systemInfo is fetched before this test because the interval below reads from it too. An
        // object without "noticeStayTime" still yields the default, whereas a missing "systemInfo"
        // leaves the field empty.
        if (global.contains(QLatin1String("systemInfo"))) {
            const int seconds = jsonWholeNumber(systemInfo.value(QLatin1String("noticeStayTime")));
            m.noticeStayTime = seconds < 1 ? kDefaultNoticeStaySeconds : seconds;
        }
        const QJsonValue interval = systemInfo.value(QLatin1String("checkUpdateInterval"));
        if (!interval.isUndefined() && jsonWholeNumber(interval) >= kMinCheckInterval)
            m.checkUpdateInterval = jsonWholeNumber(interval);
    }

    const QJsonValue version = top.value(QLatin1String("version"));
    // A manifest without a version is still a valid result and carries what "global" supplied.
    if (version.isUndefined() || version.isNull())
        return m;
    m.hasVersion = true;
    const QJsonObject v = version.toObject();

    const QJsonObject cache = v.value(QLatin1String("cache")).toObject();
    // The emptiness test treats a missing member, one of another type and {} alike.
    if (!cache.isEmpty()) {
        m.hasCache = true;
        m.cacheClear = jsonText(cache.value(QLatin1String("clear")));
        m.cacheVer = jsonText(cache.value(QLatin1String("ver")));
    }

    const QJsonObject p = v.value(platform).toObject();
    if (!p.isEmpty()) {
        m.hasPlatform = true;
        m.latestVersion = jsonText(p.value(QLatin1String("latest-version")));
        m.mainPage = jsonText(p.value(QLatin1String("main-page")));
        m.updateFlag = jsonText(p.value(QLatin1String("updateflag")));
        m.updateUrl = jsonText(p.value(QLatin1String("update-url")));
        const QJsonValue rollout = p.value(QLatin1String("rollout"));
        // Only a JSON number replaces the default of 1.0. 1.5 becomes 1 and -0.2 becomes 0, while
        // the string "0.5" leaves 1.0 in place.
        if (rollout.isDouble())
            m.rollout = qBound(0.0, rollout.toDouble(), 1.0);
    }
    return m;
}

bool isPlainVersion(const QString &text)
{
    // \A and \z bind the pattern to the whole text; $ would let a trailing newline through.
    // "1.9.5" matches, "01.9" fails on its leading zero and "1" fails for lack of a dot.
    static const QRegularExpression plain(QStringLiteral("\\A(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))+\\z"));
    return plain.match(text).hasMatch();
}

VersionOffer compareVersions(const QString &latestVersion, const QString &clientVersion)
{
    if (!isPlainVersion(latestVersion))
        return VersionOffer::None;
    const QStringList latest = pieces(latestVersion);
    // "1.9" passes the plain test and ends here as Malformed, whereas "abc" has already returned
    // None.
    if (latest.size() < 3)
        return VersionOffer::Malformed;
    const QStringList own = pieces(clientVersion);
    // The first differing piece decides. Pieces the client's version lacks count as 0, so an
    // offered "1.9.5" is Newer than "1.9".
    for (int i = 0; i < 3; ++i) {
        const QString ownPiece = i < own.size() ? own.at(i) : QStringLiteral("0");
        // Plain numbers: the longer is the larger, and of equal length the text order is the number order.
        const QString &offered = latest.at(i);
        // Length decides 10 against 9. Since no piece is converted, one too large for an int is
        // still ordered correctly.
        if (offered.size() != ownPiece.size())
            return offered.size() > ownPiece.size() ? VersionOffer::Newer : VersionOffer::UpToDate;
        if (offered != ownPiece)
            return offered > ownPiece ? VersionOffer::Newer : VersionOffer::UpToDate;
    }
    return VersionOffer::UpToDate;
}

QString versionInName(const QString &fileName)
{
    static const QRegularExpression run(QStringLiteral("[0-9.]+"));
    QString found;
    QRegularExpressionMatchIterator it = run.globalMatch(fileName);
    while (it.hasNext()) {
        QString candidate = it.next().captured();
        // The dot before a file extension belongs to the run, so "1.9.5." is cut to "1.9.5". A run
        // of dots alone shrinks to empty text and is skipped below.
        while (candidate.startsWith(QLatin1Char('.')))
            candidate.remove(0, 1);
        while (candidate.endsWith(QLatin1Char('.')))
            candidate.chop(1);
        // A bare number, like the 64 in "x64", is no version and does not count as a second
        // candidate.
        if (!candidate.contains(QLatin1Char('.')))
            continue;
        // Two dotted runs leave it open which one is the version, so the answer is empty even if
        // both are equal.
        if (!found.isEmpty())
            return QString();
        found = candidate;
    }
    return found;
}

bool cookieClearingDue(const QString &ver, const QString &stored)
{
    if (!ver.isEmpty() && ver.contains(QLatin1Char('.'))) {
        // With nothing applied yet, a dotted version is due whatever its numbers are.
        if (stored.isEmpty())
            return true;
        const QStringList wanted = pieces(ver);
        const QStringList applied = pieces(stored);
        // If either side has a single piece, only the first numbers count: "3.0" is due after "2",
        // "2.1" is not.
        if (wanted.size() < 2 || applied.size() < 2)
            return qint32(piece(wanted, 0)) > qint32(piece(applied, 0));
        return clearingKey(wanted) > clearingKey(applied);
    }
    // A version without a dot is compared as a whole number, and empty text reads as 0: "5" is due
    // after "", but "" after "" is not.
    return ver.toInt(nullptr, 10) > stored.toInt(nullptr, 10);
}
