#include "UpdateBoxes.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

namespace UpdateBoxes {

namespace {
void fixSize(QMessageBox &box) { box.layout()->setSizeConstraint(QLayout::SetFixedSize); }
} // namespace

void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    fixSize(box);
    box.exec();
}

bool ask(QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultButton);
    box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("MainWindow", "是"));
    box.button(QMessageBox::No)->setText(QCoreApplication::translate("MainWindow", "否"));
    fixSize(box);
    return box.exec() == QMessageBox::Yes;
}

void tellFor(QWidget *parent, const QString &title, const QString &text, int timeoutMs)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    fixSize(box);
    QTimer::singleShot(timeoutMs, &box, &QMessageBox::accept);
    box.exec();
}

} // namespace UpdateBoxes
