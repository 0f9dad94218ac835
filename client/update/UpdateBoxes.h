#pragma once

#include <QMessageBox>

// The update's modal message boxes: parented to the window, fixed in size, with the client's
// labels for Yes and No.
namespace UpdateBoxes {

void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);
// True when the user answers Yes; defaultButton is Yes or No.
bool ask(QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButton defaultButton);
// An information box that accepts itself after timeoutMs unless the user closed it first.
void tellFor(QWidget *parent, const QString &title, const QString &text, int timeoutMs);

} // namespace UpdateBoxes
