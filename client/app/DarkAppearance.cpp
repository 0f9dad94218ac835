/*
 * Turns the desktop's dark preference into two separate settings: a palette for the widgets and a
 * command-line switch for the engine. The palette is replaced only if the current one is light,
 * while the switch is added either way.
 */
#include "DarkAppearance.h"

#include "os/ColorScheme.h"
#include "qcefview/QCefConfig.h"

#include <QApplication>
#include <QPalette>

namespace DarkAppearance {

namespace {

// The role colours are set for all colour groups at once, so the loop that greys the disabled
// texts has to come last or it would be overwritten.
QPalette darkPalette()
{
    const QColor window(0x2b, 0x2d, 0x33);
    const QColor base(0x1f, 0x21, 0x26);
    const QColor text(0xe6, 0xe7, 0xeb);
    const QColor disabledText(0x80, 0x83, 0x8c);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, window.lighter(150));
    palette.setColor(QPalette::Midlight, window.lighter(125));
    palette.setColor(QPalette::Mid, window.darker(120));
    palette.setColor(QPalette::Dark, window.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x3a, 0x78, 0xf6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x6f, 0xa0, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xff));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

} // namespace

// Without a dark preference neither app nor config is touched. Lightness runs from 0 to 255: a
// white window (255) gets the palette, while one as dark as 2b2d33, with (43 + 51) / 2 = 47, is
// left alone.
void applyDesktopPreference(QApplication &app, QCefConfig &config)
{
    if (!ColorScheme::desktopPrefersDark())
        return;
    // A platform theme that already follows the desktop keeps its own dark palette.
    if (app.palette().color(QPalette::Window).lightness() >= 128)
        app.setPalette(darkPalette());
    config.addCommandLineSwitch(QStringLiteral("force-dark-mode"));
}

} // namespace DarkAppearance
