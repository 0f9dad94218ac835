#pragma once

#include "XWindows.h"

// Tray balloons on the X server: Qt shows one as an override-redirect top-level window of
// the client's process.
namespace balloons {

// The balloon that pid shows now; 0 when none.
xwin::Window shownBy(qint64 pid);
xwin::Window waitFor(qint64 pid, int timeoutMs = 15000);
// Points at the balloon (it stays while the pointer is on it) away from its close button.
bool hover(xwin::Window balloon);
// Left-clicks the balloon away from its close button and waits until the client has taken
// the click (it closes the balloon).
bool click(xwin::Window balloon);

} // namespace balloons
