#include "ProgressDialog.h"

#include <QCloseEvent>
#include <QUrl>

#include <limits>

ProgressDialog::ProgressDialog(const QUrl &url, QWidget *parent) : QProgressDialog(parent)
{
    setWindowTitle(tr("下载进度"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setLabelText(tr("下载 %1.").arg(url.toDisplayString()));
    setMinimum(0);
    setValue(0);
    setMinimumDuration(0);
    setMinimumSize(QSize(400, 75));
}

QSize ProgressDialog::sizeHint() const { return QSize(450, 200); }

void ProgressDialog::networkReplyProgress(qint64 bytesRead, qint64 totalBytes)
{
    // Above the bar's int range both figures shrink by the same factor, so the bar keeps
    // its proportion and does not reach its end (which hides it) before the transfer does.
    constexpr qint64 IntMax = std::numeric_limits<int>::max();
    const qint64 scale = totalBytes > IntMax ? totalBytes / IntMax + 1 : 1;
    setMaximum(totalBytes < 0 ? -1 : static_cast<int>(totalBytes / scale));
    setValue(static_cast<int>(qMin(bytesRead / scale, IntMax)));
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    if (!m_closable) {
        event->ignore();
        return;
    }
    // Emits canceled, so closing the window cancels like the button.
    QProgressDialog::closeEvent(event);
}

// Escape rejects a dialog, which would hide it without a close event.
void ProgressDialog::reject()
{
    if (m_closable)
        QProgressDialog::reject();
}
