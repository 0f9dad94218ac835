#pragma once

#include "NoticeKind.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// How long a pop-up stays until a policy says, and for a policy's "stayTime" below 2 s.
constexpr int kDefaultPopupStayMs = 10000;
// How long a tray balloon stays, in seconds, until the manifest says, and for its
// "noticeStayTime" below 1 s.
constexpr int kDefaultNoticeStaySeconds = 3;

// Which notices pop up instead of showing a tray balloon, and for how long: the version
// manifest's "forceNotice" as VersionManifest reads it.
struct NoticePolicy
{
    // "stayTime" in milliseconds; empty without "stayTime", and then the time set before stays.
    std::optional<int> stayMs;
    // "busicTypes": the business types whose notices may pop up.
    QList<int> popupBusicTypes;
    // "noticeInfo": each rule's keys as "<busicType>-<key>", with the kind ("targetType") that a
    // notice pops up as when its "<busicType>-<format>" starts with one; a final "*" is not
    // compared. The smallest matching key wins.
    QMap<QString, NoticeKind> popupKeys;
};
