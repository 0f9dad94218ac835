#pragma once

class QWidget;
class QString;

// 帮助 → 关于塔维克: the version, what it was built with, and the licences of the parts it
// is made of.
namespace AboutBox {

// The box's text (rich text, every part's name and licence).
QString text();
void show(QWidget *parent);

} // namespace AboutBox
