#pragma once

// Qt joins the desktop's accessibility bus from the address that the launcher publishes on
// the root window (AT_SPI_BUS) or, failing that, by asking org.a11y.Bus on the session bus.
// Qt 5.15 takes the second way too late: it sets its bridge up before the asynchronous
// answer arrives, on a connection that never opens, and stays off the bus for the whole run.
// Launchers that do not publish the address (at-spi2-core 2.46 does not, on Debian 12) thus
// leave the client unseen by a screen reader.
namespace AccessibilityBus {

// When a screen reader runs (org.a11y.Status ScreenReaderEnabled) and the root window does
// not carry the address yet, publishes it there. Call after the application object is made
// and before any widget exists.
void publishAddressForQt();

// The application's accessible tree also holds its open menus that belong to no window (the
// tray menu): Qt leaves every pop-up window out of it, so a screen reader walking the tree
// would not find the tray menu while it is open.
void exposeWindowlessMenus();

} // namespace AccessibilityBus
