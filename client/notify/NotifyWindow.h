#pragma once

#include "NotifyData.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class JsChannel;
enum class PopupAnswer;
class QLabel;
class QPropertyAnimation;
class QPushButton;

// One pop-up: a frameless top-level window with the notice's type, title and text and the
// buttons that answer the page. It fades in, stays stayMs, fades out and emits disappear;
// its owner deletes it then (deferred: that happens inside disappear). While the pointer
// rests on it, it stays: the stay time starts afresh when the pointer leaves, and a fade-out
// that the stay time began turns back to full opacity. It takes the keyboard only when asked
// (takeFocus); while it has it the stay time waits as under the pointer, Tab moves among its
// buttons, Enter presses the focused one and Escape stands for 知道啦.
class NotifyWindow : public QWidget
{
    Q_OBJECT
public:
    NotifyWindow(JsChannel *jsChannel, int stayMs, NoticeKind kind, QWidget *parent = nullptr);

    void setTitle(const QString &title) { m_title = title; }
    void setContent(const QString &content) { m_content = content; }
    void setBusicId(const QString &busicId) { m_busicId = busicId; }
    void setStartTime(const QString &startTime) { m_startTime = startTime; }
    void setEndTime(const QString &endTime) { m_endTime = endTime; }
    void setRawMsg(const QString &rawMsg) { m_rawMsg = rawMsg; }
    void setNotifyId(const QString &notifyId) { m_notifyId = notifyId; }
    // What "front" calls; empty while there is no main window.
    void setBringToFront(std::function<void()> handler) { m_bringToFront = std::move(handler); }
    // A Fallback pop-up's opening (查看详情, or a click on it).
    void setOpen(std::function<void()> open) { m_open = std::move(open); }

    NoticeKind kind() const { return m_kind; }
    int stayMs() const { return m_stayMs; }
    QString title() const { return m_title; }

    void showNotice();
    void fadeOut();
    // Accepts the keyboard and takes it; given back when the pop-up loses it.
    void takeFocus();
    bool hasKeyboard() const { return m_keyboard; }
    // Whether it fades: only where a compositing manager draws window opacity. Without
    // one the pop-up has a rounded window shape and shows and goes at once.
    bool fades() const { return m_fades; }
    bool isHovered() const { return m_hovered; }

signals:
    void disappear();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    NotifyData notice() const;
    // Tells the page and fades out, unless the answer does nothing.
    void answer(PopupAnswer answer);
    // Starts the stay time, unless the pointer or the keyboard is on the pop-up.
    void startStay();
    // The pointer or the keyboard came: the stay time waits, a fade-out of its own turns back.
    void holdStay();
    void acceptFocus(bool accept);
    // After an answer by keyboard the window that had the keyboard before gets it back.
    void returnKeyboard();
    // The fade-out that ends the stay time; the pointer can still bring the pop-up back.
    void stayOver();
    // Stops the running opacity animation, if any, and starts a new one.
    QPropertyAnimation *animateOpacity(qreal from, qreal to);

    JsChannel *m_jsChannel;
    int m_stayMs;
    NoticeKind m_kind;
    const bool m_fades;
    bool m_gone = false; // hidden without a fade, disappear emitted
    bool m_hovered = false;
    bool m_keyboard = false; // the pop-up is the active window
    bool m_shown = false; // faded in; the stay time may run
    bool m_stayFade = false; // the running fade-out is the stay time's, not the user's
    QTimer m_stay;

    QString m_title;
    QString m_content;
    QString m_busicId;
    QString m_startTime;
    QString m_endTime;
    QString m_rawMsg;
    QString m_notifyId;

    QLabel *m_background;
    QLabel *m_icon;
    QLabel *m_type;
    QLabel *m_time;
    QLabel *m_titleLabel;
    QLabel *m_contentLabel;
    QPushButton *m_details;
    QPushButton *m_reject;
    QPushButton *m_acknowledge;

    QPointer<QPropertyAnimation> m_opacity;
    QPointer<QWidget> m_keyboardBefore;
    std::function<void()> m_bringToFront;
    std::function<void()> m_open;
};
