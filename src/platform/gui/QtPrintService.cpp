#include "platform/gui/QtPrintService.h"

#include "base/Guard.h"
#include "platform/PaintedSurface.h"
#include "platform/PdfText.h"

#include <QFile>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

void QtPrintService::run(QWidget* parent, const QString& title, const PrintJob& job) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&job](QPrinter* p) {
        QPainter painter;
        if (!painter.begin(p)) {
            messages().error(QStringLiteral("打印机无法开始打印。"));
            return;
        }
        // An error ends this job (the printer abandons it) and reaches the error box.
        const bool ok = guarded([&] {
            PaintedSurface surface(*p, painter);
            job(surface);
        });
        if (!ok)
            p->abort();
        painter.end();
        // A table saved as a PDF from the preview is searchable too (the file is whole once the
        // painter ends).
        if (ok && p->outputFormat() == QPrinter::PdfFormat && !p->outputFileName().isEmpty()) {
            QFile pdf(p->outputFileName());
            if (pdf.open(QIODevice::ReadWrite))
                pdftext::unifyRadicals(pdf);
        }
    });
    dialog.resize(900, 700);
    dialog.exec();
}
