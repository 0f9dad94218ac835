#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QCefView;
class QLabel;
class QPushButton;
class QWidget;

// The sign that a page captures the screen, the microphone or the camera: a small bar that
// stays on top of every window while a track runs, with 停止共享 for a screen share.
class CaptureSigns : public QObject
{
    Q_OBJECT
public:
    explicit CaptureSigns(QObject *parent = nullptr);
    ~CaptureSigns() override;

    void watch(QCefView *view);
    // "正在共享屏幕", "正在使用麦克风和摄像头", ... joined by "，"; empty when nothing runs.
    QString summary() const;
    // The bar, or null while nothing runs.
    QWidget *bar() const;

signals:
    void summaryChanged();

private:
    void update();
    void stopSharing();
    void place();

    QList<QPointer<QCefView>> m_views;
    QWidget *m_bar = nullptr; // a top-level of its own, made at the first capture
    QLabel *m_text = nullptr;
    QPushButton *m_stop = nullptr;
    QString m_summary;
};
