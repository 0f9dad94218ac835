/*
 * Hands a link to the desktop through xdg-open, or through Qt where that is not installed, and
 * shows a warning if opening fails. The opener runs without blocking, so its failure is learned
 * later from the process's signals.
 */
#include "DesktopOpen.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace {

void tellNotOpened(const QUrl &url, QWidget *parent)
{
    // toDisplayString() leaves out a password in the URL, so neither the log nor the box shows it.
    qWarning("the desktop could not open %s", qPrintable(url.toDisplayString()));
    auto *box = new QMessageBox(
            QMessageBox::Warning, QCoreApplication::translate("DesktopOpen", "塔维克"),
            QCoreApplication::translate("DesktopOpen", "系统未能在浏览器中打开此链接，请确认已安装浏览器。"),
            QMessageBox::Ok, parent);
    box->setInformativeText(url.toDisplayString());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

void openInDesktopBrowser(const QUrl &url, QWidget *parent)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            tellNotOpened(url, parent);
        return;
    }
    // Owned by the application: a window that closes meanwhile does not end the browser that
    // the opener may still be running in the foreground.
    auto *process = new QProcess(QCoreApplication::instance());
    // The window may be gone when the process ends; the pointer is then null and the box opens
    // without a parent.
    QPointer<QWidget> owner(parent);
    QObject::connect(process, &QProcess::errorOccurred, process, [process, url, owner](QProcess::ProcessError error) {
        // Other errors, such as a crash, are left to finished, which does not come after a failed
        // start; hence the deletion here.
        if (error != QProcess::FailedToStart)
            return;
        tellNotOpened(url, owner);
        process->deleteLater();
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [process, url, owner](int exitCode, QProcess::ExitStatus status) {
                         // An opener that crashed is only cleaned up, without a message.
                         if (status == QProcess::NormalExit && exitCode != 0)
                             tellNotOpened(url, owner);
                         process->deleteLater();
                     });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Started after both connections, so an early failure is not missed. The URL is passed as one
    // argument without a shell, with a space encoded as %20.
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
}
