#pragma once

#include <QComboBox>

// A combo box that assistive technologies know by its accessible name (its label's text).
// Qt on Linux names a combo box by its current value ("HTTP"), which a screen reader then
// reads as if it were the field's label.
class LabelledComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit LabelledComboBox(QWidget *parent = nullptr);
};
