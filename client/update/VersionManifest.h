#pragma once

#include "notify/NoticePolicy.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The service's version manifest as the client reads it. Members are optional; a member of
// the wrong JSON type reads as empty text, 0 or an empty object (a number written as a string
// is 0, a boolean where text is expected is empty text).
struct VersionManifest
{
    // "global" is there.
    bool hasGlobal = false;
    // "global"."forceNotice" when its "status" is the number 1. Its "stayTime" is whole seconds
    // (below 2 gives kDefaultPopupStayMs; capped at INT_MAX ms); "busicTypes" and each rule's
    // "targetType" and "busicType" are whole numbers; a rule that lacks one of these or "key",
    // or has -1 for either number, is skipped, and so are keys that are empty or not text.
    std::optional<NoticePolicy> noticePolicy;
    // "global"."systemInfo"."noticeStayTime" in seconds when "global" has "systemInfo"; below 1
    // (and so absent) gives kDefaultNoticeStaySeconds.
    std::optional<int> noticeStayTime;
    // "global"."systemInfo"."checkUpdateInterval" when it is greater than 59.
    std::optional<int> checkUpdateInterval;

    // "version" is there and not null.
    bool hasVersion = false;
    // "version"."cache", when it is a non-empty object.
    bool hasCache = false;
    QString cacheClear;
    QString cacheVer;
    // "version".<platform>, when it is a non-empty object.
    bool hasPlatform = false;
    QString latestVersion;
    QString mainPage;
    QString updateFlag;
    QString updateUrl;
    // "rollout": the share of installations that take the offer, 0 to 1; absent (or not a
    // number) is all of them.
    double rollout = 1.0;

    // Empty when body is not JSON (or JSON null). A top level that is not an object reads as
    // an object without members.
    static std::optional<VersionManifest> read(const QByteArray &body, const QString &platform);
};

// What "latest-version" means for a client of version clientVersion.
enum class VersionOffer {
    None, // empty, or not plain numbers with dots: not an offer
    Malformed, // plain, but fewer than three numbers
    UpToDate,
    Newer,
};
// The first three numbers are compared as numbers, further ones are ignored.
VersionOffer compareVersions(const QString &latestVersion, const QString &clientVersion);

// Decimal numbers without leading zeros, joined by single dots, at least two of them: "1.9.5".
bool isPlainVersion(const QString &text);

// The version an installer's name carries: its one run of digits and dots that holds a dot,
// without the dots at its ends ("tarvik-setup-1.9.5.sh" carries "1.9.5"); empty when the name
// has no such run or more than one.
QString versionInName(const QString &fileName);

// Whether a manifest's clearing version ver asks for clearing the cookies again after the
// clearing version stored was applied.
bool cookieClearingDue(const QString &ver, const QString &stored);
