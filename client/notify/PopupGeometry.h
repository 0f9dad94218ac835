#pragma once

#include <QMargins>
#include <QSize>

// Where the pop-ups stand on the screen and how their widgets are laid out, in pixels. The
// manager places the windows; the window lays out its form with these.
namespace PopupGeometry {

// The window, and the radius of its rounded background (and of its shape without compositing).
constexpr QSize kWindowSize(344, 174);
constexpr int kCornerRadius = 16;

// Slot 0 is kFirstSlotTop below the top of the primary screen, its left edge kLeftOfRight left
// of the screen's right coordinate; each further slot is kSlotPitch lower. Closing a pop-up
// slides the ones below it up by that pitch.
constexpr int kFirstSlotTop = 40;
constexpr int kSlotPitch = 194;
constexpr int kLeftOfRight = 364;

// The header row (caption, start time), the body row (icon, text) and the button row.
constexpr QMargins kHeaderMargins(2, 0, 20, 0);
constexpr int kTitleWidth = 308;
constexpr QSize kIconSize(14, 14);
constexpr int kIconSpacing = 8;
constexpr int kContentWidth = 290;
constexpr int kRowSpacing = 2;
constexpr QMargins kButtonMargins(2, 4, 10, 6);
constexpr QSize kButtonSize(78, 28);

} // namespace PopupGeometry
