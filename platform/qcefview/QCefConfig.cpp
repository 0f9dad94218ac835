/*
 * Stores the browser settings as given, without checking them. Switches gather in one list that
 * EngineEnvironment later filters and turns into flags, so a switch accepted here may still be
 * dropped there.
 */
#include "QCefConfig.h"

void QCefConfig::setUserAgent(const QString &ua) { m_userAgent = ua; }
QString QCefConfig::userAgent() const { return m_userAgent; }

void QCefConfig::setLogLevel(int level) { m_logLevel = level; }
int QCefConfig::logLevel() const { return m_logLevel; }

void QCefConfig::setBridgeObjectName(const QString &name) { m_bridgeObjectName = name; }
QString QCefConfig::bridgeObjectName() const { return m_bridgeObjectName; }

void QCefConfig::setRemoteDebuggingPort(quint16 port) { m_remoteDebuggingPort = port; }
quint16 QCefConfig::remoteDebuggingPort() const { return m_remoteDebuggingPort; }

// Repeated switches are all kept.
void QCefConfig::addCommandLineSwitch(const QString &smitch) { m_switches.append(smitch); }

void QCefConfig::addCommandLineSwitchWithValue(const QString &smitch, const QString &v)
{
    // "lang" with "de" is stored as "lang=de". White space in the value makes
    // composeChromiumFlags() skip the whole switch with a warning.
    m_switches.append(smitch + QLatin1Char('=') + v);
}

QStringList QCefConfig::commandLineSwitches() const { return m_switches; }

void QCefConfig::setCachePath(const QString &path) { m_cachePath = path; }
QString QCefConfig::cachePath() const { return m_cachePath; }

void QCefConfig::setAcceptLanguageList(const QString &languages) { m_acceptLanguageList = languages; }
QString QCefConfig::acceptLanguageList() const { return m_acceptLanguageList; }
