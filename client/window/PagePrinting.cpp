/*
 * Runs one print from dialog to result. print() creates the printer and the dialog, accepting the
 * dialog leads to start(), and start() hands the page to the PDF or the printer path, which both
 * end in finish(). A cancelled dialog does not reach finish(), so no finished signal follows it.
 */
#include "PagePrinting.h"

#include "WebView.h"

#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

PagePrinting::PagePrinting(QWidget *dialogParent) : QObject(dialogParent), m_dialogParent(dialogParent) { }

PagePrinting::~PagePrinting() = default;

void PagePrinting::print(WebView *view, const QString &documentName)
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    if (m_printing || !view)
        return;
    m_view = view;
    // Replaces the printer that a cancelled dialog left behind. The dialog works on a bare pointer
    // to it, so the member has to keep it alive.
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setDocName(documentName);
    m_dialog = new QPrintDialog(m_printer.get(), m_dialogParent);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setWindowTitle(tr("打印"));
    connect(m_dialog, &QDialog::accepted, this, &PagePrinting::start);
    m_dialog->open();
}

void PagePrinting::start()
{
    if (!m_view) {
        finish(false, false);
        return;
    }
    m_printing = true;
    // A closed tab takes its print along; there is nobody left to tell.
    m_viewGone = connect(m_view, &QObject::destroyed, this, [this] { finish(false, false); });
    if (m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty()) {
        // The signal belongs to the view, not to this print, so finish() has to cut the connection
        // or a later PDF of the view would call it again.
        m_pdfDone = connect(m_view, &QCefView::pdfPrintingFinished, this,
                            [this](const QString &, bool ok) { finish(ok); });
        m_view->printToPdf(m_printer->outputFileName(), m_printer->pageLayout());
    } else {
        QPointer<PagePrinting> self(this);
        m_view->print(m_printer.get(), [self](bool ok) {
            if (self)
                self->finish(ok);
        });
    }
}

void PagePrinting::finish(bool ok, bool tellFailure)
{
    disconnect(m_viewGone);
    disconnect(m_pdfDone);
    // The state is cleared before the signal goes out, so a receiver of finished() finds
    // m_printing false.
    m_printing = false;
    m_view = nullptr;
    m_printer.reset();
    if (!ok && tellFailure) {
        auto *box = new QMessageBox(QMessageBox::Warning, tr("打印"), tr("页面未能打印。"), QMessageBox::Ok,
                                    m_dialogParent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    emit finished(ok);
}
