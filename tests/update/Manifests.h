/*
 * Builds the update manifests as JSON and holds the expected box texts. The texts have the
 * "title|text" form of BoxRecorder::titlesAndTexts(), so they compare directly with what it
 * returns.
 */
#pragma once

// Manifests and box texts that the update tests share.
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

inline const QString kUpToDate = QStringLiteral("检查版本|当前版本 1.9.4 已经是最新版本！");
inline const QString kMalformed = QStringLiteral("检查版本|获取版本信息出错");
inline const QString kFailurePrefix = QStringLiteral("版本检查失败|失败原因:");
inline const QString kFailureTail = QStringLiteral("\n 请退出后重新打开或重新安装最新版客户端");

inline QJsonObject json(const char *text)
{
    // Text that does not parse gives a null document, so a broken fixture aborts the test program
    // here.
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject())
        qFatal("fixture is not a JSON object: %s", text);
    return doc.object();
}

inline QJsonObject platform(const QJsonObject &members)
{
    // latest("1.9.5") thus gives {"version":{"linux":{"latest-version":"1.9.5"}}}.
    return {{QStringLiteral("version"), QJsonObject {{QStringLiteral("linux"), members}}}};
}

inline QJsonObject latest(const QString &version) { return platform({{QStringLiteral("latest-version"), version}}); }

// Version 1.9.5 with its installer at url.
inline QJsonObject installerUpdate(const QString &url, bool forced = false)
{
    // One step above the 1.9.4 that kUpToDate names as current.
    QJsonObject members {{QStringLiteral("latest-version"), QStringLiteral("1.9.5")},
                         {QStringLiteral("update-url"), url}};
    // Without force the key is absent, not empty.
    if (forced)
        members.insert(QStringLiteral("updateflag"), QStringLiteral("force"));
    return platform(members);
}

inline QString offer(const QString &version)
{
    return QStringLiteral("升级提醒|发现新版本 %1 ，是否下载升级？").arg(version);
}
