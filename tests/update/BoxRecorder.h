#pragma once

#include <QApplication>
#include <QLayout>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Watches for the modal message boxes that the client opens (each runs its own event loop),
// writes down what they show and answers them with the button labelled answer (the box's
// only button when it has just one).
class BoxRecorder : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QStringList buttons;
        QString defaultButton;
        bool fixedSize = false;
        QWidget *parent = nullptr;
    };

    QList<Box> seen;
    QString answer = QStringLiteral("否");
    // The answer for boxes with that title, instead of answer.
    QMap<QString, QString> answers;
    // Runs while a box is open, before it is answered.
    std::function<void(QMessageBox *)> whileOpen;
    // Leave the boxes open (a test answers itself).
    bool answering = true;

    BoxRecorder()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &BoxRecorder::look);
        m_timer.start();
    }

    void reset()
    {
        seen.clear();
        answer = QStringLiteral("否");
        answers.clear();
        whileOpen = nullptr;
        answering = true;
    }

    // "title|text" of every box seen, in order.
    QStringList titlesAndTexts() const
    {
        QStringList out;
        for (const Box &box : seen)
            out << box.title + QLatin1Char('|') + box.text;
        return out;
    }

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_handled)
            return;
        m_handled = box;
        Box seenBox;
        seenBox.icon = box->icon();
        seenBox.title = box->windowTitle();
        seenBox.text = box->text();
        for (QAbstractButton *button : box->buttons())
            seenBox.buttons << button->text();
        seenBox.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        seenBox.fixedSize = box->layout() && box->layout()->sizeConstraint() == QLayout::SetFixedSize;
        seenBox.parent = box->parentWidget();
        seen.append(seenBox);
        if (whileOpen)
            whileOpen(box);
        if (!answering)
            return;
        const QString wanted = answers.value(seenBox.title, answer);
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *button : buttons) {
            if (button->text() == wanted || buttons.size() == 1) {
                button->click();
                return;
            }
        }
    }

    QTimer m_timer;
    QPointer<QMessageBox> m_handled;
};
