#include "QCefSetting.h"

#include "QCefContext.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

QCefSetting *QCefSetting::defaultProfile()
{
    static QCefSetting shared;
    return &shared;
}

void QCefSetting::setPlugins(bool enabled)
{
    m_plugins = enabled;
    // Without a context the engine must not be started from here: its flags would be lost.
    if (this == defaultProfile() && QCefContext::instance())
        applyTo(QCefContext::instance()->engineProfile()->settings());
}

bool QCefSetting::plugins() const { return m_plugins; }

void QCefSetting::applyTo(QWebEngineSettings *settings) const
{
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, m_plugins);
    // Off, the engine refuses every screen share before asking; on, the request reaches the
    // view's permissionRequested() like the microphone's.
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
}
