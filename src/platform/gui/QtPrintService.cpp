#include "platform/gui/QtPrintService.h"

#include "base/Guard.h"
#include "platform/PaintedSurface.h"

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
    });
    dialog.resize(900, 700);
    dialog.exec();
}
