#pragma once

// True in a Wayland session, whether the program talks to the compositor or to Xwayland:
// there no program may grab keys or raise its own windows.
bool isWaylandSession();
