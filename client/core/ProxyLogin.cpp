#include "ProxyLogin.h"

#include "AppSettings.h"

#include <QApplication>
#include <QAuthenticator>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTcpSocket>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A proxy that takes longer than this is left to the requests themselves.
const int kCheckMs = 3000;

struct RunState
{
    // The box was cancelled: requests fail without asking again.
    bool cancelled = false;
    // The application proxy's login was accepted by the proxy (or it did not answer).
    bool confirmed = false;
};

RunState &runState()
{
    static RunState state;
    return state;
}

// The manual HTTP proxy that the application proxy names, when it is the one at host.
bool isManualHttpProxy(const QNetworkProxy &proxy, const QString &host)
{
    return !QNetworkProxyFactory::usesSystemConfiguration() && proxy.type() == QNetworkProxy::HttpProxy
           && proxy.hostName() == host;
}

// The service's host and port, which the check asks the proxy to reach.
ProxyLogin::Verdict checkAgainstService(const QNetworkProxy &proxy, const QString &user, const QString &password)
{
    const QUrl service(serviceBaseUrl());
    const int port = service.port(service.scheme() == QLatin1String("https") ? 443 : 80);
    return ProxyLogin::check(proxy, user, password, service.host(), quint16(port));
}

void useLogin(const QString &user, const QString &password)
{
    QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    proxy.setUser(user);
    proxy.setPassword(password);
    QNetworkProxy::setApplicationProxy(proxy);
    runState().confirmed = !user.isEmpty();
}

bool showLoginBox(QWidget *parent, const QString &proxyHost, const QString &realm, const QString &note, QString &user,
                  QString &password)
{
    QDialog box(parent);
    box.setWindowTitle(QObject::tr("代理服务器登录"));
    box.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *layout = new QVBoxLayout(&box);
    const QString prompt = realm.isEmpty()
                                   ? QObject::tr("代理服务器 %1 要求输入用户名和密码。").arg(proxyHost)
                                   : QObject::tr("代理服务器 %1 要求输入用户名和密码（%2）。").arg(proxyHost, realm);
    auto *text = new QLabel(note.isEmpty() ? prompt : prompt + QLatin1Char('\n') + note, &box);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);

    auto *form = new QFormLayout;
    auto *userEdit = new QLineEdit(user, &box);
    userEdit->setObjectName(QStringLiteral("proxyLoginUser"));
    auto *passwordEdit = new QLineEdit(&box);
    passwordEdit->setObjectName(QStringLiteral("proxyLoginPassword"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QObject::tr("用户名："), userEdit);
    form->addRow(QObject::tr("密码："), passwordEdit);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(&box);
    buttons->addButton(QObject::tr("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QObject::tr("取消"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    (user.isEmpty() ? userEdit : passwordEdit)->setFocus();

    if (box.exec() != QDialog::Accepted)
        return false;
    user = userEdit->text();
    password = passwordEdit->text();
    return true;
}

// The box until the proxy takes what the user typed or the user cancels. Each new box
// answers a login that the user typed, so the proxy alone never brings up another one.
bool askUntilAccepted(QWidget *parent, const QString &proxyHost, const QString &realm, QString note, QString &user,
                      QString &password)
{
    for (;;) {
        if (!showLoginBox(parent, proxyHost, realm, note, user, password)) {
            runState().cancelled = true;
            return false;
        }
        const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
        if (!isManualHttpProxy(proxy, proxyHost))
            return true;
        if (checkAgainstService(proxy, user, password) != ProxyLogin::Verdict::Refused) {
            useLogin(user, password);
            return true;
        }
        note = QObject::tr("代理服务器拒绝了该用户名或密码，请重新输入。");
    }
}

} // namespace

namespace ProxyLogin {

Verdict check(const QNetworkProxy &proxy, const QString &user, const QString &password, const QString &host,
              quint16 port)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(proxy.hostName(), proxy.port());
    if (!socket.waitForConnected(kCheckMs))
        return Verdict::NoAnswer;
    // The host comes from a parsed URL in its ASCII form: it cannot break the request line.
    const QByteArray target = QUrl::toAce(host) + ':' + QByteArray::number(port);
    const QByteArray credentials = (user + QLatin1Char(':') + password).toUtf8().toBase64();
    socket.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Authorization: Basic " + credentials
                 + "\r\n\r\n");
    const QDeadlineTimer deadline(kCheckMs);
    while (!socket.canReadLine() && socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    // "HTTP/1.x 407 ..."
    const QList<QByteArray> status = socket.readLine(256).split(' ');
    if (status.size() < 2 || !status.first().startsWith("HTTP/"))
        return Verdict::NoAnswer;
    const int code = status.at(1).toInt();
    return code == 401 || code == 407 ? Verdict::Refused : Verdict::Accepted;
}

void confirmStoredLogin(QWidget *parent)
{
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    if (!isManualHttpProxy(proxy, proxy.hostName()) || proxy.user().isEmpty())
        return;
    if (checkAgainstService(proxy, proxy.user(), proxy.password()) != Verdict::Refused) {
        runState().confirmed = true;
        return;
    }
    // Nothing sends the refused login from here on; a cancel leaves the proxy without one.
    QString user = proxy.user();
    QString password;
    useLogin(QString(), QString());
    askUntilAccepted(parent, proxy.hostName(), QString(), QObject::tr("保存的代理用户名或密码被拒绝，请重新输入。"),
                     user, password);
}

void reset() { runState() = RunState(); }

} // namespace ProxyLogin

bool askProxyLogin(QWidget *parent, const QString &proxyHost, const QString &realm, QString &user, QString &password)
{
    RunState &state = runState();
    if (state.cancelled)
        return false;
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    if (isManualHttpProxy(proxy, proxyHost) && !proxy.user().isEmpty()) {
        // A request that has not tried the run's login gets it, while the proxy still takes it.
        if (user.isEmpty() && state.confirmed
            && checkAgainstService(proxy, proxy.user(), proxy.password()) != ProxyLogin::Verdict::Refused) {
            user = proxy.user();
            password = proxy.password();
            return true;
        }
        if (user.isEmpty())
            user = proxy.user();
    }
    return askUntilAccepted(parent, proxyHost, realm, QString(), user, password);
}

void answerProxyLogins(QNetworkAccessManager *manager)
{
    // The manager tries the application proxy's login itself and asks only when there is
    // none or the proxy refused it; an authenticator left alone fails the request.
    QObject::connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, manager,
                     [](const QNetworkProxy &proxy, QAuthenticator *authenticator) {
                         QString user = authenticator->user();
                         QString password;
                         if (askProxyLogin(QApplication::activeWindow(), proxy.hostName(), authenticator->realm(), user,
                                           password)) {
                             authenticator->setUser(user);
                             authenticator->setPassword(password);
                         }
                     });
}
