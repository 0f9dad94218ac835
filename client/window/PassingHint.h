#pragma once

#include <QLabel>
#include <QTimer>

// A short text over the top of a window for a moment ("110%", "按 Esc 退出全屏"), as a browser
// shows the zoom level or how to leave full screen. It takes neither focus nor clicks.
class PassingHint : public QLabel
{
    Q_OBJECT
public:
    enum Place { TopCentre, TopRight };

    PassingHint(QWidget *window, Place place);

    void showText(const QString &text, int durationMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    Place m_place;
    QTimer m_hide;
};
