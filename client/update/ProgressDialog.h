#pragma once

#include <QProgressDialog>

class QUrl;

// The progress of one installer download. A dialog that is not closable (a forced update)
// refuses to be closed or dismissed while the download runs.
class ProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(const QUrl &url, QWidget *parent = nullptr);

    bool isClosable() const { return m_closable; }
    void setClosable(bool closable) { m_closable = closable; }

    QSize sizeHint() const override;

public slots:
    void networkReplyProgress(qint64 bytesRead, qint64 totalBytes);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    bool m_closable = true;
};
