/*
 * Turns each call from the page into one signal that carries the same arguments. No state is kept,
 * so a call has no effect unless something is connected to its signal.
 */
#include "JsChannel.h"

JsChannel::JsChannel(QObject *parent) : QObject(parent) { }

void JsChannel::sendJsonMsgFromHtml(const QJsonObject &jsonDataF) { emit recvJsonMsgFromHtml(jsonDataF); }
void JsChannel::sendMsgFromHtml(const QString &strMsg) { emit recvMsgFromHtml(strMsg); }
// Shares its name with the text overload but raises a separate signal, so receivers of text never
// get the flag.
void JsChannel::sendMsgFromHtml(bool bFlag) { emit recvBoolMsgFromHtml(bFlag); }
void JsChannel::saveLoginInfoFromHtml(const QString &strUserName, const QString &strPasswd)
{
    emit recvLoginInfoFromHtml(strUserName, strPasswd);
}
void JsChannel::requestLoginInfoFromHtml() { emit recvRequestLoginInfoFromHtml(); }
void JsChannel::deleteLoginInfoFromHtml(const QString &strUserName) { emit recvDeleteLoginInfoFromHtml(strUserName); }
void JsChannel::clearLoginInfoFromHtml() { emit recvClearLoginInfoFromHtml(); }
void JsChannel::setNoReadMsgCount(int nMsgCount) { emit recvNoReadMsgCountFromHtml(nMsgCount); }
void JsChannel::openBrowser(const QString &strUrl) { emit recvOpenBrowserInfoFromHtml(strUrl); }
