#include "base/DbError.h"
#include "platform/media/PaintedSurface.h"
#include "platform/media/PdfText.h"
#include "reports/media/StubTable.h"
#include "reports/Texts.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cups/cups.h>

// The stub table on a CUPS queue without a dialog: A4 at the queue's own resolution (high resolution
// mode) and in its printable area, as the window prints after the operator's choice. The pages are
// laid out on a PDF of that geometry whose text maps to the ideographs (not to look-alike radicals),
// so that a queue that keeps the PDF keeps searchable names, and the PDF goes to the queue whole.
extern "C" void xcbm_print_stubs_on_queue(const stubs::QueueJob& job, stubs::QueueOutcome& outcome) {
    const QPrinterInfo info =
        job.printer.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(job.printer);
    if (info.isNull()) {
        outcome.error = job.printer.isEmpty() ? reports::kNoDefaultPrinter : reports::noSuchPrinter(job.printer);
        return;
    }
    outcome.printer = info.printerName();
    try {
        const QList<stubs::Candidate> list = stubs::candidates(job.dbPath, job.selection);
        const stubs::Area area = stubs::examArea();
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Portrait);
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/xcbm-stubs-XXXXXX.pdf"));
        if (!file.open()) {
            outcome.error = reports::printerCannotStart(outcome.printer);
            return;
        }
        {
            QPdfWriter writer(&file);
            writer.setResolution(printer.resolution());
            writer.setPageLayout(printer.pageLayout());
            writer.setCreator(QStringLiteral("xcbm"));
            writer.setTitle(reports::kStubCaption);
            QPainter painter;
            if (!painter.begin(&writer)) {
                outcome.error = reports::printerCannotStart(outcome.printer);
                return;
            }
            try {
                PaintedSurface surface(writer, painter);
                outcome.printed = stubs::print(surface, job.dbPath, list, job.offsets, area);
            } catch (...) {
                // Nothing of a table that stopped reaches the queue.
                painter.end();
                throw;
            }
            painter.end();
        }
        if (!file.flush() || !pdftext::unifyRadicals(file) || !file.flush()) {
            outcome.error = reports::printerFailed(outcome.printer);
            return;
        }
        const int jobId = cupsPrintFile2(CUPS_HTTP_DEFAULT, outcome.printer.toUtf8().constData(),
                                         QFile::encodeName(file.fileName()).constData(),
                                         reports::kStubCaption.toUtf8().constData(), 0, nullptr);
        if (jobId <= 0)
            outcome.error = reports::printerFailed(outcome.printer) +
                            QString::fromUtf8(cupsLastErrorString() ? cupsLastErrorString() : "");
    } catch (const DbError& e) {
        outcome.error = e.message();
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    }
}
