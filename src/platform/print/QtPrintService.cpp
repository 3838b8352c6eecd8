#include "platform/print/QtPrintService.h"

#include "base/Files.h"
#include "base/Guard.h"
#include "platform/media/PaintedSurface.h"
#include "platform/media/PdfText.h"

#include <QFile>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScopeGuard>

#include <optional>

void QtPrintService::run(QWidget* parent, const QString& title, const PrintJob& job) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&job](QPrinter* p) {
        // A PDF saved from the preview is written beside its name and takes it only when whole and
        // on the disk: a failed job or a full disk leaves the file that was there.
        // (The preview's own painting goes to its picture engine, not to the file.)
        const bool toFile = p->outputFormat() == QPrinter::PdfFormat && p->paintEngine() &&
                            p->paintEngine()->type() == QPaintEngine::Pdf;
        const QString target = toFile ? p->outputFileName() : QString();
        std::optional<files::SafeFile> file;
        if (!target.isEmpty()) {
            file.emplace(target);
            if (!file->open()) {
                messages().error(QStringLiteral("无法写入文件“%1”：%2").arg(target, file->errorText()));
                return;
            }
            p->setOutputFileName(file->temporaryPath());
        }
        const auto restore = qScopeGuard([&] {
            if (file)
                p->setOutputFileName(target);
        });
        QPainter painter;
        if (!painter.begin(p)) {
            messages().error(QStringLiteral("打印机无法开始打印。"));
            return;
        }
        // An error ends this job (the printer abandons it) and reaches the error box.
        pdftext::Drawn drawn;
        const bool ok = guarded([&] {
            PaintedSurface surface(*p, painter);
            job(surface);
            drawn = surface.drawn();
        });
        if (!ok)
            p->abort();
        painter.end();
        if (!file || !ok)
            return;
        // A table saved as a PDF is searchable too (the file is whole once the painter ends). The
        // PDF engine keeps no write error: a file cut short by a full disk lacks the end mark.
        bool whole = false;
        {
            QFile pdf(file->temporaryPath());
            if (pdf.open(QIODevice::ReadWrite)) {
                pdftext::unifyRadicals(pdf);
                whole = pdf.size() >= 6 && pdf.seek(pdf.size() - 6) && pdf.read(6).contains("%%EOF");
                // Checked whole before the text layer's update is appended (which ends with its own mark).
                whole = whole && pdftext::nameBeyondBmp(pdf, drawn);
            }
        }
        if (!whole) {
            messages().error(QStringLiteral("无法写入文件“%1”：%2").arg(target, files::writeFailure(file->handle())));
            file->cancel();
            return;
        }
        if (!file->commit())
            messages().error(QStringLiteral("无法写入文件“%1”：%2").arg(target, file->errorText()));
    });
    dialog.resize(900, 700);
    dialog.exec();
}

extern "C" PrintService* xcbm_print_service() {
    static QtPrintService preview;
    return &preview;
}
