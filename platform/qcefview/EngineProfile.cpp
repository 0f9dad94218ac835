/*
 * Chooses the engine profile to use and sets it up. active() asks for a context on every call, so
 * one that appears later takes precedence over the default profile.
 */
#include "EngineProfile.h"

#include "DownloadSources.h"
#include "EngineEnvironment.h"
#include "QCefContext.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace EngineProfile {

void prepare(QWebEngineProfile *profile)
{
    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    DownloadSources::installScript(profile);
}

QWebEngineProfile *active()
{
    if (QCefContext *context = QCefContext::instance())
        return context->engineProfile();
    // The static initialiser runs at the first call that finds no context, so the default profile
    // is prepared once.
    static QWebEngineProfile *fallback = [] {
        // The default profile starts the engine; the sandbox switch must already be set.
        EngineEnvironment::disableSandboxWhenRoot();
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        prepare(profile);
        return profile;
    }();
    return fallback;
}

} // namespace EngineProfile
