#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

#include <optional>

class QMainWindow;

// Where the main window goes: shown maximised at once, as a plain program's window, so the
// page's surface is not made and drawn at a computed size first. The size the window returns
// to waits for the first un-maximise.
class WindowPlacement : public QObject
{
    Q_OBJECT
public:
    explicit WindowPlacement(QMainWindow *window);

    // Maximised now, or, for a window that waits in the tray, maximised once it is shown.
    void place(bool startInTray);
    // (available width - 20) x (available height - panel height) at the available area's
    // corner: the frame's size, so that the restored window, title bar included, fits.
    QRect restoredFrameGeometry() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyRestored();
    void fitRestoredFrame();

    QMainWindow *m_window;
    // Until the first un-maximise, which gives the window its computed size and place.
    bool m_restoredOwed = false;
    std::optional<QMargins> m_restoredMargins;
};
