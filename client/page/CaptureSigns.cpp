/*
 * Sums up what all watched views capture and shows it in one bar. Each change in a view leads to
 * update(), which asks every view again instead of tracking differences. The resulting text
 * doubles as the state: the signal and the bar follow only when it changes.
 */
#include "CaptureSigns.h"

#include "qcefview/QCefView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

CaptureSigns::CaptureSigns(QObject *parent) : QObject(parent) { }

// The bar has no parent widget to delete it; its label and button go with it.
CaptureSigns::~CaptureSigns() { delete m_bar; }

void CaptureSigns::watch(QCefView *view)
{
    m_views.append(view);
    connect(view, &QCefView::mediaCaptureChanged, this, &CaptureSigns::update);
    // Queued, so that update() runs after the view's destructor has finished.
    connect(view, &QObject::destroyed, this, &CaptureSigns::update, Qt::QueuedConnection);
}

QString CaptureSigns::summary() const { return m_summary; }

QWidget *CaptureSigns::bar() const { return m_bar && m_bar->isVisible() ? m_bar : nullptr; }

void CaptureSigns::update()
{
    bool screen = false;
    bool microphone = false;
    bool camera = false;
    for (int i = 0; i < m_views.size(); ++i) {
        QCefView *view = m_views.at(i);
        if (!view) {
            // The next view moves into this index, so stepping back keeps it from being skipped.
            m_views.removeAt(i--);
            continue;
        }
        screen = screen || view->capturesScreen();
        microphone = microphone || view->capturesMicrophone();
        camera = camera || view->capturesCamera();
    }
    QStringList parts;
    if (screen)
        parts << tr("正在共享屏幕");
    if (microphone && camera)
        parts << tr("正在使用麦克风和摄像头");
    else if (microphone)
        parts << tr("正在使用麦克风");
    else if (camera)
        parts << tr("正在使用摄像头");
    // A share with both devices in use gives "正在共享屏幕，正在使用麦克风和摄像头", even if different views hold
    // them.
    const QString summary = parts.join(tr("，"));
    if (summary == m_summary)
        return;
    // Stored before the signal, so a listener that calls summary() gets the new text; the bar is
    // changed only afterwards.
    m_summary = summary;
    emit summaryChanged();

    if (summary.isEmpty()) {
        if (m_bar)
            m_bar->hide();
        return;
    }
    if (!m_bar) {
        // Its own top-level, so that it stays in sight while the window is hidden or covered.
        m_bar = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_bar->setObjectName(QStringLiteral("captureBar"));
        // Keeps the bar from taking the keyboard from the window in use.
        m_bar->setAttribute(Qt::WA_ShowWithoutActivating);
        m_bar->setStyleSheet(QStringLiteral("#captureBar { background: #fff8e1; border: 1px solid #c8a33c; }"));
        auto *layout = new QHBoxLayout(m_bar);
        layout->setContentsMargins(12, 6, 8, 6);
        layout->setSpacing(12);
        m_text = new QLabel(m_bar);
        m_stop = new QPushButton(tr("停止共享"), m_bar);
        layout->addWidget(m_text);
        layout->addWidget(m_stop);
        connect(m_stop, &QPushButton::clicked, this, &CaptureSigns::stopSharing);
    }
    m_bar->setWindowTitle(summary);
    m_text->setText(summary);
    m_stop->setVisible(screen);
    // Sized after the text and the button are settled, because place() centres by the bar's width.
    m_bar->adjustSize();
    place();
    m_bar->show();
    m_bar->raise();
}

void CaptureSigns::stopSharing()
{
    // Ends the share in every view that has one. The bar is left alone here; it changes once the
    // views report through mediaCaptureChanged.
    for (QCefView *view : qAsConst(m_views))
        if (view && view->capturesScreen())
            view->stopScreenCapture();
}

void CaptureSigns::place()
{
    // At the top centre of the screen, where a browser shows its own sharing bar.
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // On an available area 1920 wide from 0,0 the centre is 959, so a bar 300 wide goes to x 809,
    // y 8.
    m_bar->move(area.center().x() - m_bar->width() / 2, area.top() + 8);
}
