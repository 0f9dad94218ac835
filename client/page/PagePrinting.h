#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPrintDialog>

#include <memory>

class QPrinter;
class QTemporaryDir;
class QWidget;
class WebView;

// Prints a view's page through the system print dialog, always as the engine's own PDF output
// (the page's text and fonts, not pictures of it): into the chosen PDF file, or as a job for
// the chosen CUPS printer. One print at a time; the dialog and the printing leave the window
// usable.
class PagePrinting : public QObject
{
    Q_OBJECT
public:
    explicit PagePrinting(QWidget *dialogParent);
    ~PagePrinting() override;

    // Opens the print dialog for view; while a dialog is open or a print runs, raises that
    // dialog or does nothing.
    void print(WebView *view, const QString &documentName);
    bool isBusy() const { return m_dialog || m_printing; }

signals:
    // ok: the page went to the file or the printer.
    void finished(bool ok);

private:
    void start();
    void sendToPrinter(bool pdfOk);
    void finish(bool ok, bool tellFailure = true);

    QWidget *m_dialogParent;
    QPointer<WebView> m_view;
    std::unique_ptr<QPrinter> m_printer;
    QPointer<QPrintDialog> m_dialog;
    bool m_printing = false;
    QMetaObject::Connection m_viewGone;
    QMetaObject::Connection m_pdfDone;
    // The printer's PDF, kept until the job has been handed over.
    std::shared_ptr<QTemporaryDir> m_spool;
    QFutureWatcher<bool> m_job;
};
