#include "UpdateBoxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>

namespace UpdateBoxes {

namespace {

// Qt wraps a long text at a fixed width, which can leave a word ("吗？") alone on the last
// line. The text gets the width of its longest line when that fits on the screen, else the
// width that shares it out evenly over the lines it needs.
void wrapEvenly(QMessageBox &box)
{
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label || Qt::mightBeRichText(label->text()))
        return;
    const QFontMetrics metrics(label->font());
    int longest = 0;
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        longest = qMax(longest, metrics.horizontalAdvance(line));
    const QScreen *screen = box.parentWidget() ? box.parentWidget()->screen() : QGuiApplication::primaryScreen();
    // Room beside the text for the icon and the margins, within what QMessageBox allows itself.
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    const int limit = qMax(200, qMin(screenWidth - 480, 1000) - 120);
    const int lines = (longest + limit - 1) / limit;
    if (lines <= 0)
        return;
    label->setMinimumWidth((longest + lines - 1) / lines + 2 * metrics.averageCharWidth());
}

} // namespace

void fitSize(QMessageBox &box)
{
    box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    wrapEvenly(box);
    // The title bar holds the window's icon and buttons (about one bar height each) beside
    // the title; the window manager's font is not known here, so the bold application font
    // with some room stands for it.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int bar = metrics.height() + 8;
    const int needed = metrics.horizontalAdvance(box.windowTitle()) + 4 * bar + 2 * metrics.averageCharWidth();
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        // A fixed-size layout follows its items; an empty row of that width widens it.
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

void tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    fitSize(box);
    box.exec();
}

bool ask(QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButton defaultButton,
         const QString &noText)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultButton);
    box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("MainWindow", "是"));
    box.button(QMessageBox::No)->setText(noText.isEmpty() ? QCoreApplication::translate("MainWindow", "否") : noText);
    fitSize(box);
    return box.exec() == QMessageBox::Yes;
}

void tellFor(QWidget *parent, const QString &title, const QString &text, int timeoutMs)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    fitSize(box);
    QTimer::singleShot(timeoutMs, &box, &QMessageBox::accept);
    box.exec();
}

} // namespace UpdateBoxes
