#pragma once

#include <QString>
#include <QStringList>

// Settings of the embedded browser. A plain value; QCefContext reads it once when it is
// built, so changes made afterwards have no effect on the running engine.
class QCefConfig
{
public:
    // Empty keeps the engine's own user agent.
    void setUserAgent(const QString &ua);
    QString userAgent() const;

    // Kept for callers; Qt WebEngine has no per-profile log level.
    void setLogLevel(int level);
    int logLevel() const;

    // Name of the page bridge object of the render subprocess. Qt WebEngine runs no
    // subprocess of ours, so the value is only kept.
    void setBridgeObjectName(const QString &name);
    QString bridgeObjectName() const;

    // Used only when the environment sets TARVIK_REMOTE_DEBUGGING=1, and then bound to
    // 127.0.0.1. 0 means never.
    void setRemoteDebuggingPort(quint16 port);
    quint16 remoteDebuggingPort() const;

    // Chromium switches, given without the leading dashes ("disable-spell-checking").
    void addCommandLineSwitch(const QString &smitch);
    void addCommandLineSwitchWithValue(const QString &smitch, const QString &v);
    // In the order added; a switch with a value reads "name=value".
    QStringList commandLineSwitches() const;

    // The engine keeps its storage and HTTP cache in "engine/" below this folder, never
    // in the folder itself: the saved-login store owns <cachePath>/databases/.
    void setCachePath(const QString &path);
    QString cachePath() const;

    void setAcceptLanguageList(const QString &languages);
    QString acceptLanguageList() const;

private:
    QString m_userAgent;
    int m_logLevel = 0;
    QString m_bridgeObjectName;
    quint16 m_remoteDebuggingPort = 0;
    QStringList m_switches;
    QString m_cachePath;
    QString m_acceptLanguageList;
};
