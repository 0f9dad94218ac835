#include "PageSession.h"

#include "SessionHost.h"
#include "bridge/CWebChannel.h"
#include "bridge/JsChannel.h"
#include "bridge/WebChannelServer.h"
#include "bridge/WebSocketTransport.h"
#include "core/AppSettings.h"
#include "logins/DataBase.h"
#include "logins/LoginInfoJson.h"
#include "notify/NoticeCenter.h"
#include "notify/NotifyManager.h"
#include "tray/Tray.h"
#include "update/Updater.h"
#include "update/VersionManifest.h"

#include <QJsonObject>
#include <QTimer>
#include <QUrl>

namespace {

// The message of the page's web channel that says it has set itself up.
const int kIdleMessageType = 4;

QString saveErrorText(DataBase::SaveError error)
{
    switch (error) {
    case DataBase::SaveError::ReadOnly:
        return PageSession::tr("登录信息文件或其文件夹不可写");
    case DataBase::SaveError::DiskFull:
        return PageSession::tr("磁盘空间已满");
    case DataBase::SaveError::NoKey:
        return PageSession::tr("无法取得加密密钥，密钥环可能未解锁");
    case DataBase::SaveError::Damaged:
        return PageSession::tr("登录信息文件已损坏");
    case DataBase::SaveError::NotOpen:
        return PageSession::tr("无法打开登录信息文件");
    case DataBase::SaveError::None:
    case DataBase::SaveError::Failed:
        break;
    }
    return PageSession::tr("写入登录信息文件出错");
}

} // namespace

PageSession::PageSession(SessionHost *host, AppSettings *settings, Tray *tray, QWidget *dialogParent,
                         std::function<QString()> currentPageAddress, QObject *parent)
    : QObject(parent), m_host(host), m_settings(settings), m_tray(tray),
      m_currentPageAddress(std::move(currentPageAddress))
{
    buildBridge();
    buildUpdater(dialogParent);
}

void PageSession::buildBridge()
{
    m_jsChannel = new JsChannel();
    m_webChannel = new CWebChannel(webChannelServer());
    m_webChannel->registerObject(QStringLiteral("webobj"), m_jsChannel);
    connect(m_jsChannel, &JsChannel::recvMsgFromHtml, this, &PageSession::handleWebNoticeMsg, Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvLoginInfoFromHtml, this, &PageSession::handleSaveLoginInfo,
            Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvDeleteLoginInfoFromHtml, this, &PageSession::handleDeleteLoginInfo,
            Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvClearLoginInfoFromHtml, this, &PageSession::handleClearLoginInfo,
            Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvNoReadMsgCountFromHtml, this,
            &PageSession::handleSetAppilicationIconBadgeNumber, Qt::DirectConnection);
    connect(m_jsChannel, &JsChannel::recvOpenBrowserInfoFromHtml, this, &PageSession::handleOpenBrowser,
            Qt::DirectConnection);

    // The handshake goes out at the first view's load end; a page whose channel is not ready
    // by then (set up: its "idle" message comes after it has connected to the signals) misses
    // it. The first channel ready after such a load end gets it then; pages of other tabs,
    // whose channels come while no handshake is owed, get none. Pages that already had it
    // hear it again, which only repeats the same states.
    connect(m_webChannel, &CWebChannel::clientConnected, this, [this](WebSocketTransport *client) {
        auto *waiter = new QObject(client); // goes with the client, or once it is ready
        connect(client, &QWebChannelAbstractTransport::messageReceived, waiter,
                [this, client, waiter](const QJsonObject &message) {
                    if (message.value(QLatin1String("type")).toInt() != kIdleMessageType)
                        return;
                    disconnect(client, nullptr, waiter, nullptr);
                    waiter->deleteLater();
                    if (!m_pageLoadEnded) {
                        m_bridgeReadyThisLoad = true;
                    } else if (m_handshakeOwed) {
                        m_handshakeOwed = false;
                        runPageHandshake();
                    }
                });
    });

    NotifyManager *notifyManager = m_host ? m_host->notifyManager() : nullptr;
    m_noticeCenter = new NoticeCenter(nullptr, m_jsChannel, notifyManager, this);
}

void PageSession::buildUpdater(QWidget *dialogParent)
{
    m_updater = new Updater(m_settings, m_host, dialogParent, this);
    connect(m_updater, &Updater::serviceSwitchesRead, this, &PageSession::applyServiceSwitches);
    // The old main page's origin may no longer be trusted: its pages lose the bridge before
    // the window loads the new one.
    connect(m_updater, &Updater::mainPageMoved, m_webChannel, &CWebChannel::closeUntrustedConnections);
    if (m_tray)
        connect(m_updater, &Updater::quietUpdateFailed, m_tray, &Tray::showBalloon);
}

void PageSession::applyServiceSwitches(const VersionManifest &manifest)
{
    NotifyManager *notifyManager = m_host ? m_host->notifyManager() : nullptr;
    if (manifest.noticePolicy && notifyManager)
        notifyManager->setNoticePolicy(m_jsChannel, *manifest.noticePolicy);
    if (manifest.noticeStayTime)
        m_noticeCenter->setNoticeStayTime(*manifest.noticeStayTime);
}

void PageSession::pageLoadStarted()
{
    m_pageLoadEnded = false;
    m_bridgeReadyThisLoad = false;
    m_handshakeOwed = false;
}

void PageSession::pageLoadEnded()
{
    m_pageLoadEnded = true;
    m_handshakeOwed = !m_bridgeReadyThisLoad;
}

void PageSession::runPageHandshake()
{
    emit m_jsChannel->setClientVersionInHtml(tarvikVersion());
    const AppSettings *settings = m_settings;
    if (!settings)
        return;
    if (settings->isSysNotice)
        emit m_jsChannel->enableWebNotice(true);
    if (!settings->allowSavePassword)
        return;
    emit m_jsChannel->enableSaveLoginInfoInHtml(true);
    // The list follows once the events already waiting have run. A nested event loop here
    // could re-enter the window (a load end, a close) in the middle of the handshake.
    QTimer::singleShot(0, this, [this] {
        if (m_currentPageAddress && m_currentPageAddress().endsWith(QLatin1String("/login")))
            sendLoginInfoToHtml();
    });
}

void PageSession::sendLoginInfoToHtml() { sendLoginList(false); }

void PageSession::sendLoginList(bool evenWhenEmpty)
{
    DataBase *store = m_host ? m_host->loginStore() : nullptr;
    QList<LoginInfo> logins;
    if (store)
        store->getLoginInfoList(logins);
    if (logins.isEmpty() && !evenWhenEmpty)
        return;
    emit m_jsChannel->recvLoginInfoInHtml(LoginInfoJson::toCompactArray(logins));
}

void PageSession::prepareNoticeSound() { m_noticeCenter->setSoundSource(QUrl(QStringLiteral("qrc:/notice.wav"))); }

void PageSession::sendLogout() { emit m_jsChannel->logoutWsNoticeCenterInHtml(); }

void PageSession::handleWebNoticeMsg(const QString &strMsg) { m_noticeCenter->handleWebNoticeMsg(strMsg); }

void PageSession::tellLoginNotSaved(const QString &reason)
{
    // Once per run: a page that saves at every login would otherwise repeat it each time.
    // Without a tray icon yet the next failure tells.
    if (m_toldLoginNotSaved || !m_tray || !m_tray->isShown())
        return;
    m_toldLoginNotSaved = m_tray->showBalloon(tr("保存登录信息失败"), tr("登录信息未能保存：%1。").arg(reason));
}

void PageSession::handleSaveLoginInfo(const QString &strUserName, const QString &strPasswd)
{
    if (strUserName.isEmpty() || strPasswd.isEmpty())
        return;
    DataBase *store = m_host ? m_host->loginStore() : nullptr;
    const bool saved = store && store->saveLoginInfo(strUserName, strPasswd);
    if (!saved)
        tellLoginNotSaved(saveErrorText(store ? store->lastSaveError() : DataBase::SaveError::NotOpen));
    // After a failed save the page gets the list as it is, even an empty one, and so sees that
    // nothing was added.
    sendLoginList(!saved);
}

void PageSession::handleDeleteLoginInfo(const QString &strUserName)
{
    if (DataBase *store = m_host ? m_host->loginStore() : nullptr)
        store->deleteLoginInfo(strUserName);
}

void PageSession::handleClearLoginInfo()
{
    if (DataBase *store = m_host ? m_host->loginStore() : nullptr)
        store->clearLoginInfo();
}

void PageSession::handleSetAppilicationIconBadgeNumber(int number) { emit unreadCountChanged(qMax(0, number)); }

void PageSession::handleOpenBrowser(const QString &strUrl)
{
    if (strUrl.isEmpty())
        return;
    const QUrl url(strUrl, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    emit linkOpenRequested(url);
}
