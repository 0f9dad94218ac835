#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// The object the service's page sees as "webobj" over the web channel. Signals ending in
// InHtml go to the page; every slot is called by the page and only re-emits its FromHtml
// signal for the main window. The page sees the members in declaration order, so keep it.
class JsChannel : public QObject
{
    Q_OBJECT
public:
    explicit JsChannel(QObject *parent = nullptr);

signals:
    void recvJsonMsgInHtml(const QJsonObject &jsonDataT);
    void recvMsgInHtml(const QString &strMsg);
    void recvBoolMsgInHtml(bool bFlag);
    void enableWebNotice(bool bFlag);
    void enableSaveLoginInfoInHtml(bool bFlag);
    void recvLoginInfoInHtml(const QString &strLoginInfo);
    void showMsgNotificationInHtml(const QString &strMsg);
    void receiveScheduleInHtml(const QString &strId);
    void rejectScheduleInHtml(const QString &strId);
    void noticeReadInHtml(const QString &strId);
    void setClientVersionInHtml(const QString &strVer);
    void logoutWsNoticeCenterInHtml();

    void recvJsonMsgFromHtml(const QJsonObject &jsonDataF);
    void recvMsgFromHtml(const QString &strMsg);
    void recvBoolMsgFromHtml(bool bFlag);
    void recvLoginInfoFromHtml(const QString &strUserName, const QString &strPasswd);
    void recvRequestLoginInfoFromHtml();
    void recvDeleteLoginInfoFromHtml(const QString &strUserName);
    void recvClearLoginInfoFromHtml();
    void recvNoReadMsgCountFromHtml(int nMsgCount);
    void recvOpenBrowserInfoFromHtml(const QString &strUrl);

public slots:
    void sendJsonMsgFromHtml(const QJsonObject &jsonDataF);
    void sendMsgFromHtml(const QString &strMsg);
    void sendMsgFromHtml(bool bFlag);
    void saveLoginInfoFromHtml(const QString &strUserName, const QString &strPasswd);
    void requestLoginInfoFromHtml();
    void deleteLoginInfoFromHtml(const QString &strUserName);
    void clearLoginInfoFromHtml();
    void setNoReadMsgCount(int nMsgCount);
    void openBrowser(const QString &strUrl);
};
