/*
 * Draws menus in fixed colours with a thin border on top of the desktop's own style. apply() gives
 * one menu its own style object and a matching palette. Qt then calls the overrides while it
 * measures and paints that menu, and whatever they don't handle goes to the base style. Light or
 * dark is chosen from the palette's lightness, with 128 as the dividing line.
 */
#include "MenuStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QWidget>

namespace {
const QColor kBorder(0xc8, 0xc8, 0xc8);
const QColor kDarkPanel(0x2b, 0x2d, 0x33);
const QColor kDarkBorder(0x5a, 0x5d, 0x66);
const QColor kSelected(0x2d, 0xab, 0xf9);

// Judges by the text colour: light text means a dark panel. Without a widget the answer is light.
bool isDark(const QWidget *widget) { return widget && widget->palette().color(QPalette::Text).lightness() > 128; }
} // namespace

// QProxyStyle takes ownership of its base style, so it gets a new instance of the same name;
// handing over the application's own style object would tie that to this menu's lifetime.
MenuStyle::MenuStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->objectName())) { }

void MenuStyle::apply(QWidget *menu)
{
    auto *style = new MenuStyle;
    // setStyle() does not take ownership, so the parent is what deletes the style together with
    // the menu.
    style->setParent(menu);
    menu->setStyle(style);
    // On a dark palette (the desktop prefers it) the panel is dark; its text stays the palette's.
    QPalette palette = menu->palette();
    // A window colour of lightness 50 gives the dark panel, one of 240 gives white.
    const QColor panel = palette.color(QPalette::Window).lightness() < 128 ? kDarkPanel : QColor(Qt::white);
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::Base, panel);
    palette.setColor(QPalette::Highlight, kSelected);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    menu->setPalette(palette);
}

QSize MenuStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                  const QWidget *widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Qt separates label and shortcut with a tab in the item's text. An entry the base style makes
    // 200 wide becomes 240; entries without a shortcut keep their width.
    if (type == CT_MenuItem)
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            item && item->text.contains(QLatin1Char('\t')))
            result.rwidth() += kShortcutGap; // the styles draw the shortcut at the right end
    return result;
}

int MenuStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // Matches the one-pixel line that drawPrimitive() draws as the frame.
    if (metric == PM_MenuPanelWidth)
        return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void MenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    if (element == PE_FrameMenu) {
        // Seen on a white page too.
        painter->save();
        painter->setPen(isDark(widget) ? kDarkBorder : kBorder);
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so 200 by
        // 100 is drawn as 199 by 99 to stay inside.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    if (element == PE_PanelMenu) {
        painter->fillRect(option->rect, isDark(widget) ? kDarkPanel : QColor(Qt::white));
        // The fill covers the whole rectangle, so the border has to be drawn after it.
        drawPrimitive(PE_FrameMenu, option, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
