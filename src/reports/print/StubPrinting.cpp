#include "base/DbError.h"
#include "platform/print/CupsQueue.h"
#include "platform/media/PaintedSurface.h"
#include "platform/media/PdfText.h"
#include "reports/Texts.h"
#include "reports/media/StubTable.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cups/cups.h>

// reports::cupsStatus names the statuses by number.
static_assert(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS == 0x506 && IPP_STATUS_ERROR_FORBIDDEN == 0x401 &&
              IPP_STATUS_ERROR_SERVICE_UNAVAILABLE == 0x502 && IPP_STATUS_ERROR_TOO_MANY_JOBS == 0x50B &&
              IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED == 0x1000);

// The stub table on a CUPS queue without a dialog: A4 at the queue's own resolution (high resolution
// mode) and in its printable area, as the window prints after the operator's choice. The pages are
// laid out on a PDF of that geometry whose text maps to the ideographs (not to look-alike radicals),
// so that a queue that keeps the PDF keeps searchable names, and the PDF goes to the queue whole.
extern "C" void xcbm_print_stubs_on_queue(const stubs::QueueJob& job, stubs::QueueOutcome& outcome) {
    // The server, the queue and its paper are asked first: a job on a queue that cannot print it is
    // refused with the reason, before anything is laid out.
    const cupsqueue::Queue queue = cupsqueue::lookUp(job.printer);
    using cupsqueue::Refusal;
    switch (queue.refusal) {
    case Refusal::None:
        break;
    case Refusal::Unreachable:
        outcome.error = reports::printServerUnreachable(queue.server);
        return;
    case Refusal::NoDefault:
        outcome.error = reports::kNoDefaultPrinter;
        return;
    case Refusal::NoSuchQueue:
        outcome.error = reports::noSuchPrinter(job.printer);
        return;
    case Refusal::NotAccepting:
        outcome.error = reports::printerNotAccepting(queue.name, queue.reasons);
        return;
    case Refusal::NoA4: {
        QStringList sizes;
        for (const QSize& s : queue.sizes)
            sizes << QStringLiteral("%1×%2毫米").arg(s.width()).arg(s.height());
        outcome.error = reports::printerWithoutA4(queue.name, sizes);
        return;
    }
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue.name);
    if (info.isNull()) {
        outcome.error = reports::noSuchPrinter(queue.name);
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
        pdftext::Drawn drawn;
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
                drawn = surface.drawn();
            } catch (...) {
                // Nothing of a table that stopped reaches the queue.
                painter.end();
                throw;
            }
            painter.end();
        }
        if (!file.flush() || !pdftext::unifyRadicals(file) || !pdftext::nameBeyondBmp(file, drawn) || !file.flush()) {
            outcome.error = reports::printerFailed(outcome.printer);
            return;
        }
        int status = 0;
        const int jobId = cupsqueue::submit(queue, file.fileName(), reports::kStubCaption, &status);
        if (jobId <= 0)
            outcome.error = reports::printerRefusedJob(outcome.printer, status);
        else if (queue.stopped)
            outcome.waiting = reports::printerStopped(outcome.printer, jobId, queue.reasons);
    } catch (const DbError& e) {
        outcome.error = e.message();
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    }
}
