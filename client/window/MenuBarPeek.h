#pragma once

#include <QObject>

class QMainWindow;
class QWidget;

// Alt alone, pressed and released in a window whose menu bar is hidden, shows the bar until a
// menu is used, the mouse goes elsewhere in the window, focus leaves it, or Alt comes again,
// as desktops' browsers do. The bar's hidden state itself does not change.
class MenuBarPeek : public QObject
{
    Q_OBJECT
public:
    explicit MenuBarPeek(QMainWindow *window);

    bool isPeeking() const { return m_peeking; }
    // Hides the bar again when it only peeks.
    void end();
    // The bar stays as it is: the user chose to show or hide it for good.
    void settle() { m_peeking = false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool inWindow(QObject *watched) const;
    bool inMenuBar(QObject *watched) const;
    void start();
    void endUnlessAMenuIsOpen();

    QMainWindow *m_window;
    bool m_peeking = false;
    bool m_altAlone = false; // Alt is down and no other key or button came with it
};
