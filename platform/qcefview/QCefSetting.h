#pragma once

class QWebEngineSettings;

// Browser settings handed to a view. defaultProfile() is the shared instance given to
// every view of the client.
class QCefSetting
{
public:
    static QCefSetting *defaultProfile();

    // On the shared instance this also switches the engine profile's plug-ins.
    void setPlugins(bool enabled);
    bool plugins() const;

    // Writes these settings into a profile's or a page's engine settings.
    void applyTo(QWebEngineSettings *settings) const;

private:
    bool m_plugins = true;
};
