/*
 * Asks the user for a proxy login in a modal box and passes the answer to a network manager. The
 * handler that answerProxyLogins() connects picks a user name to start with, runs the box and
 * fills in the authenticator only when the user accepts. It waits in the box's own event loop,
 * because the authenticator has to be filled before the handler returns.
 */
#include "ProxyLogin.h"

#include <QApplication>
#include <QAuthenticator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QVBoxLayout>

bool askProxyLogin(QWidget *parent, const QString &proxyHost, const QString &realm, QString &user, QString &password)
{
    QDialog box(parent);
    box.setWindowTitle(QObject::tr("代理服务器登录"));
    box.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *layout = new QVBoxLayout(&box);
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside the host text
    // would not be filled in again.
    const QString prompt = realm.isEmpty()
                                   ? QObject::tr("代理服务器 %1 要求输入用户名和密码。").arg(proxyHost)
                                   : QObject::tr("代理服务器 %1 要求输入用户名和密码（%2）。").arg(proxyHost, realm);
    auto *text = new QLabel(prompt, &box);
    text->setWordWrap(true);
    // The realm is text sent by the proxy; as plain text, any markup in it is shown and not
    // rendered.
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);

    auto *form = new QFormLayout;
    auto *userEdit = new QLineEdit(user, &box);
    userEdit->setObjectName(QStringLiteral("proxyLoginUser"));
    // Starts empty even when a user name is given, and gets the focus in that case.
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

    // Cancel, Escape and closing the window all end here, with the caller's user and password
    // unchanged.
    if (box.exec() != QDialog::Accepted)
        return false;
    user = userEdit->text();
    password = passwordEdit->text();
    return true;
}

// Call it once per manager: a second call would add a second connection, and with it another box
// for the same request.
void answerProxyLogins(QNetworkAccessManager *manager)
{
    // The manager tries the application proxy's login itself and asks only when there is
    // none or the proxy refused it; an authenticator left alone fails the request.
    QObject::connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, manager,
                     [](const QNetworkProxy &proxy, QAuthenticator *authenticator) {
                         // A name already in the authenticator goes before the one set on the
                         // proxy.
                         QString user = authenticator->user().isEmpty() ? proxy.user() : authenticator->user();
                         QString password;
                         // activeWindow() is null when no window of the client is active; the box
                         // then opens without a parent.
                         if (askProxyLogin(QApplication::activeWindow(), proxy.hostName(), authenticator->realm(), user,
                                           password)) {
                             authenticator->setUser(user);
                             authenticator->setPassword(password);
                         }
                     });
}
