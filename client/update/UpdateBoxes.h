#pragma once

#include <QMessageBox>

// The client's modal message boxes: parented to the window, fixed in size, with the client's
// labels for Yes and No.
namespace UpdateBoxes {

// Fixes box's size to its contents, but never narrower than its whole title with the window
// manager's buttons beside it: a fixed-size box cannot be widened by the user.
void fitSize(QMessageBox &box);

void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);
// True when the user answers Yes; defaultButton is Yes or No. The No button reads noText
// ("否" when empty); Escape and closing the box answer No.
bool ask(QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButton defaultButton,
         const QString &noText = QString());
// An information box that accepts itself after timeoutMs unless the user closed it first.
void tellFor(QWidget *parent, const QString &title, const QString &text, int timeoutMs);

} // namespace UpdateBoxes
