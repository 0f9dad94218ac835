#pragma once

#include <QString>

// The one in-memory record of the user's preferences. Browser creates it, fills it from the
// store (SettingsStore) and publishes it through appSettings(); everything runs on the GUI
// thread, so readers take the fields directly.
struct AppSettings
{
    AppSettings();

    QString version;
    bool isAutoRun = false;
    bool isSysNotice = true;
    bool isSysNoticeVoice = true;
    bool isMultiTab = false;
    bool isBowserMultiTab = false;
    bool isCompatibility = false;
    bool isQuitWhenClose = false;
    bool isShowMenuBar = true;
    bool allowSavePassword = true;
    int updateMode = 2;
    int proxyMode = 0;
    int proxyType = 0;
    int proxyPort = 80;
    QString proxyHost;
    QString proxyUsername;
    QString proxyPassword;
    QString downloadPath;
    QString openSoftware;
    QString quickSearch;
    bool enableOpenSoftware = false;
    bool enableQuickSearch = false;
    QString font;
    int fontSize = 9;
    QString defaultMainPage;
    int currentLang = 0;
    QString clearCacheVersion;
    // The balloon that the window went to the tray was shown once; it is not shown again.
    bool toldHiddenToTray = false;

    // The last version manifest that was read, kept so that the next start applies it at once
    // and the next check asks only whether it changed.
    QString manifestBody;
    QString manifestETag;
    QString manifestLastModified;
    // Made once per installation, in [0, 1): which share of a staged update it belongs to. It
    // never leaves the machine. Negative: not made yet.
    double rolloutNumber = -1;
};

// Null before Browser has created the record and after it has deleted it.
AppSettings *appSettings();
void setAppSettings(AppSettings *settings);

// The client's own version text.
QString tarvikVersion();
// The platform this client asks the version manifest about ("t=" of the request, the member
// of "version" it reads).
QString tarvikPlatformKey();

// The service's base URL: TARVIK_SERVICE_URL when set, else the built-in default; always ends
// in "/". serviceUrlError() is empty when that value is a usable http(s) URL.
QString serviceBaseUrl();
QString serviceUrlError();
