#pragma once

// How pop-ups reach the screen on this session. A program places its own windows only on
// X11; through Xwayland the compositor still places X11 windows that bypass the window
// manager where they ask; a native Wayland client cannot place a window at all.
enum class PopupSurface {
    PlacedWindow, // X11: a window at its coordinates, kept above by the window manager
    UnmanagedWindow, // Xwayland on a Wayland desktop: an override-redirect window
    DesktopNotification, // native Wayland: the desktop's notification server, answers as actions
};

PopupSurface popupSurface();

// Whether window opacity shows, so that pop-ups fade: only under an X11 compositing manager.
// Elsewhere a pop-up shows and goes at once.
bool popupOpacityShows();
