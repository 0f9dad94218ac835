#pragma once

#include <QProcess>
#include <QString>

// Another X client that holds a key chord on the root window (tools/key_grabber.c), with
// every CapsLock/NumLock variant, until it is stopped or destroyed.
class KeyGrabber
{
public:
    KeyGrabber() = default;
    ~KeyGrabber();
    KeyGrabber(const KeyGrabber &) = delete;
    KeyGrabber &operator=(const KeyGrabber &) = delete;

    // keys as "ctrl+alt+r"; true once the grab is held, false when it was refused.
    bool grab(const QString &keys);
    void release();
    bool isHolding() const { return m_process.state() == QProcess::Running; }
    QByteArray errorOutput() const { return m_error; }

private:
    QProcess m_process;
    QByteArray m_error;
};

// Whether the helper program was built (it needs the xcb headers).
bool keyGrabberAvailable();
