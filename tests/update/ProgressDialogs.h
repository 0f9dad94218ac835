#pragma once

// The titles of the progress dialogs shown while it lives, in order.
#include <QApplication>
#include <QEvent>
#include <QProgressDialog>

class ProgressDialogs : public QObject
{
public:
    QStringList shown;
    ProgressDialogs() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QProgressDialog *>(object))
                shown << dialog->windowTitle();
        return false;
    }
};
