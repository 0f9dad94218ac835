#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QWebEnginePage;

// What a page captures right now: the engine tells when a capture is granted, not when its
// tracks end, so a script in the page keeps the tracks it was given and is asked while any
// may be running. Stopping ends the page's screen tracks as the browser's own "stop sharing"
// does: they end and fire "ended".
class MediaCapture : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        bool screen = false;
        bool microphone = false;
        bool camera = false;
        bool operator==(const State &other) const
        {
            return screen == other.screen && microphone == other.microphone && camera == other.camera;
        }
        bool operator!=(const State &other) const { return !(*this == other); }
        bool any() const { return screen || microphone || camera; }
    };

    // Adds the script to page; watching starts with the first granted capture.
    explicit MediaCapture(QWebEnginePage *page);

    State state() const { return m_state; }
    // Asks again soon: a capture was just granted.
    void watch();
    void stopScreen();

signals:
    void changed();

private:
    void ask();
    void take(const State &state);

    QPointer<QWebEnginePage> m_page;
    QTimer *m_timer;
    QString m_key; // the script's hidden entry point, different in every run
    State m_state;
    int m_idleAnswers = 0; // answers with nothing running since the last grant
};
