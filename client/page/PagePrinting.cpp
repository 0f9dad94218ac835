#include "PagePrinting.h"

#include "WebView.h"

#include <QLibrary>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <cups/cups.h>

#include <utility>
#include <vector>

namespace {

using CupsOptions = std::vector<std::pair<QByteArray, QByteArray>>;

// The options the dialog's printer properties set (banners, pages per sheet, …), kept by
// Qt's CUPS print engine under this key as name, value, name, value, ….
const auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// What the dialog chose, as CUPS job options; the PDF itself already has the paper size.
CupsOptions jobOptions(QPrinter &printer)
{
    CupsOptions options;
    const QStringList dialogOptions = printer.printEngine()->property(kCupsOptionsKey).toStringList();
    for (int i = 0; i + 1 < dialogOptions.size(); i += 2)
        options.emplace_back(dialogOptions.at(i).toUtf8(), dialogOptions.at(i + 1).toUtf8());
    options.emplace_back("copies", QByteArray::number(printer.copyCount()));
    options.emplace_back("multiple-document-handling", printer.collateCopies()
                                                               ? "separate-documents-collated-copies"
                                                               : "separate-documents-uncollated-copies");
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        options.emplace_back("sides", "one-sided");
        break;
    case QPrinter::DuplexAuto:
        options.emplace_back("sides", printer.pageLayout().orientation() == QPageLayout::Landscape
                                              ? "two-sided-short-edge"
                                              : "two-sided-long-edge");
        break;
    case QPrinter::DuplexLongSide:
        options.emplace_back("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        options.emplace_back("sides", "two-sided-short-edge");
        break;
    }
    options.emplace_back("print-color-mode", printer.colorMode() == QPrinter::Color ? "color" : "monochrome");
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0)
        options.emplace_back("page-ranges",
                             QByteArray::number(printer.fromPage()) + '-' + QByteArray::number(printer.toPage()));
    return options;
}

// libcups is loaded at the first job for a printer, not with the client: it brings a dozen
// libraries (TLS, service discovery) that nothing else of the client needs.
struct CupsApi
{
    decltype(&cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&cupsAddOption) addOption = nullptr;
    decltype(&cupsPrintFile2) printFile = nullptr;
    decltype(&cupsFreeOptions) freeOptions = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;
    decltype(&cupsLastErrorString) lastErrorString = nullptr;

    bool isComplete() const
    {
        return getNamedDest && addOption && printFile && freeOptions && freeDests && lastErrorString;
    }
};

template<typename Function> void resolveInto(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
}

// Null when libcups cannot be loaded; the library stays loaded for the rest of the run.
const CupsApi *cupsApi()
{
    static const CupsApi api = [] {
        CupsApi loaded;
        QLibrary library(QStringLiteral("cups"), 2);
        if (!library.load()) {
            qWarning("print: %s", qPrintable(library.errorString()));
            return loaded;
        }
        resolveInto(library, "cupsGetNamedDest", loaded.getNamedDest);
        resolveInto(library, "cupsAddOption", loaded.addOption);
        resolveInto(library, "cupsPrintFile2", loaded.printFile);
        resolveInto(library, "cupsFreeOptions", loaded.freeOptions);
        resolveInto(library, "cupsFreeDests", loaded.freeDests);
        resolveInto(library, "cupsLastErrorString", loaded.lastErrorString);
        return loaded;
    }();
    return api.isComplete() ? &api : nullptr;
}

// Hands the PDF file to the CUPS queue printerName ("queue" or "queue/instance", as the dialog
// names it), with the instance's saved options under ours. Blocks until the server has it.
bool submitToCups(const QByteArray &printerName, const QByteArray &title, const QByteArray &file,
                  const CupsOptions &chosen)
{
    const CupsApi *cups = cupsApi();
    if (!cups)
        return false;
    const int slash = printerName.indexOf('/');
    const QByteArray queue = slash < 0 ? printerName : printerName.left(slash);
    const QByteArray instance = slash < 0 ? QByteArray() : printerName.mid(slash + 1);
    cups_dest_t *dest = cups->getNamedDest(CUPS_HTTP_DEFAULT, queue.constData(),
                                           instance.isEmpty() ? nullptr : instance.constData());
    if (!dest) {
        qWarning("print: no printer %s: %s", printerName.constData(), cups->lastErrorString());
        return false;
    }
    int count = 0;
    cups_option_t *options = nullptr;
    for (int i = 0; i < dest->num_options; ++i)
        count = cups->addOption(dest->options[i].name, dest->options[i].value, count, &options);
    for (const auto &[name, value] : chosen)
        count = cups->addOption(name.constData(), value.constData(), count, &options);
    const int job = cups->printFile(CUPS_HTTP_DEFAULT, queue.constData(), file.constData(), title.constData(), count,
                                    options);
    if (job <= 0)
        qWarning("print: %s refused the job: %s", printerName.constData(), cups->lastErrorString());
    cups->freeOptions(count, options);
    cups->freeDests(1, dest);
    return job > 0;
}

} // namespace

PagePrinting::PagePrinting(QWidget *dialogParent) : QObject(dialogParent), m_dialogParent(dialogParent)
{
    connect(&m_job, &QFutureWatcher<bool>::finished, this, [this] {
        m_spool.reset();
        finish(m_job.result());
    });
}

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
        m_pdfDone = connect(m_view, &QCefView::pdfPrintingFinished, this,
                            [this](const QString &, bool ok) { finish(ok); });
        m_view->printToPdf(m_printer->outputFileName(), m_printer->pageLayout());
        return;
    }
    // A printer gets the same PDF as a file would: the engine's own printing into a QPrinter
    // paints every page as a picture at the printer's resolution.
    m_spool = std::make_shared<QTemporaryDir>();
    if (!m_spool->isValid()) {
        m_spool.reset();
        finish(false);
        return;
    }
    m_pdfDone = connect(m_view, &QCefView::pdfPrintingFinished, this,
                        [this](const QString &, bool ok) { sendToPrinter(ok); });
    m_view->printToPdf(m_spool->filePath(QStringLiteral("page.pdf")), m_printer->pageLayout());
}

void PagePrinting::sendToPrinter(bool pdfOk)
{
    disconnect(m_pdfDone);
    disconnect(m_viewGone);
    if (!pdfOk) {
        m_spool.reset();
        finish(false);
        return;
    }
    const QByteArray printer = m_printer->printerName().toUtf8();
    const QByteArray title = m_printer->docName().toUtf8();
    const CupsOptions options = jobOptions(*m_printer);
    // The upload may take a while on a remote server; the window stays usable meanwhile.
    m_job.setFuture(QtConcurrent::run([spool = m_spool, printer, title, options] {
        return submitToCups(printer, title, QFile::encodeName(spool->filePath(QStringLiteral("page.pdf"))), options);
    }));
}

void PagePrinting::finish(bool ok, bool tellFailure)
{
    disconnect(m_viewGone);
    disconnect(m_pdfDone);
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
