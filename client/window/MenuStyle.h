#pragma once

#include <QProxyStyle>

// The window's menus on whatever style the desktop gives (Fusion, or the platform's own): a
// white (on a dark palette: dark) panel with a visible border, the selected entry in the client's blue, and a browser's
// gap between an entry's label and its shortcut. A proxy rather than a style sheet: a style
// sheet's menu items keep their shortcuts 12 pixels from the labels on every style.
class MenuStyle : public QProxyStyle
{
    Q_OBJECT
public:
    MenuStyle();

    // Gives menu this style (owned by the menu) and its colours.
    static void apply(QWidget *menu);

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;

    static constexpr int kShortcutGap = 40;
};
