#pragma once

#include <QObject>
#include <QString>

#include <functional>

struct AppSettings;
class CWebChannel;
class JsChannel;
class NoticeCenter;
class QUrl;
class QWidget;
class SessionHost;
class Tray;
class Updater;
struct VersionManifest;

// The client's session with the service: the page bridge "webobj" on the web channel, the
// handshake after the first view's loads, the saved-login exchange, the page's notices and
// unread count, and the version check with the service's switches it reads. The window tells
// it where the first view's loads start and end; links the page asks to open and the unread
// count come out as signals.
class PageSession : public QObject
{
    Q_OBJECT
public:
    // host, settings and tray may be null (a window on its own, in tests); currentPageAddress
    // gives the address of the current view's page; the updater's boxes go over dialogParent.
    PageSession(SessionHost *host, AppSettings *settings, Tray *tray, QWidget *dialogParent,
                std::function<QString()> currentPageAddress, QObject *parent = nullptr);

    JsChannel *jsChannel() const { return m_jsChannel; }
    CWebChannel *webChannel() const { return m_webChannel; }
    NoticeCenter *noticeCenter() const { return m_noticeCenter; }
    Updater *updater() const { return m_updater; }

    // The first view's load started: the handshake waits for its end again.
    void pageLoadStarted();
    // The first view's load ended: a page bridge that is not ready yet is owed the handshake.
    void pageLoadEnded();
    void runPageHandshake();
    void sendLoginInfoToHtml();
    void prepareNoticeSound();
    // The page is told that the client quits, and leaves the service's notice centre.
    void sendLogout();

    void handleWebNoticeMsg(const QString &strMsg);
    void handleSaveLoginInfo(const QString &strUserName, const QString &strPasswd);
    void handleDeleteLoginInfo(const QString &strUserName);
    void handleClearLoginInfo();
    void handleSetAppilicationIconBadgeNumber(int number);
    void handleOpenBrowser(const QString &strUrl);

signals:
    void unreadCountChanged(int count);
    // An http or https link the page asks to open in the desktop's browser.
    void linkOpenRequested(const QUrl &url);

private:
    void buildBridge();
    void buildUpdater(QWidget *dialogParent);
    void applyServiceSwitches(const VersionManifest &manifest);
    void sendLoginList(bool evenWhenEmpty);
    void tellLoginNotSaved(const QString &reason);

    SessionHost *m_host;
    AppSettings *m_settings;
    Tray *m_tray;
    std::function<QString()> m_currentPageAddress;
    CWebChannel *m_webChannel = nullptr;
    JsChannel *m_jsChannel = nullptr;
    NoticeCenter *m_noticeCenter = nullptr;
    Updater *m_updater = nullptr;
    // The first view's current load, and the page bridge at its handshake.
    bool m_pageLoadEnded = false;
    bool m_bridgeReadyThisLoad = false;
    bool m_handshakeOwed = false;
    bool m_toldLoginNotSaved = false;
};
