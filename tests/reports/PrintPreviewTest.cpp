#include "QtPrinters.h"
#include "Recorder.h"
#include "platform/gui/QtPrintService.h"
#include "reports/UnitMPrint.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

// The preview paints the job's pages; printing from it to a PDF file paints them again there, and
// the file's text can be searched.
TEST(PrintPreview, ShowsThePagesAndPrintsThemToAPdf) {
    RecordingMessages messages;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("preview.pdf");
    int runs = 0, pages = 0;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        auto* preview = d->findChild<QPrintPreviewWidget*>();
        ASSERT_TRUE(preview);
        pages = preview->pageCount();
        d->printer()->setOutputFormat(QPrinter::PdfFormat);
        d->printer()->setOutputFileName(pdf);
        preview->print();
        d->close();
    });
    QtPrintService().run(nullptr, "存根表", [&](PrinterSurface& printer) {
        ++runs;
        printer.setFontName("黑体");
        UnitMPrint::PrintTextMM(printer, "青岚省考生", 12, 20, 20);
        printer.newPage();
        UnitMPrint::PrintTextMM(printer, "第二页", 12, 20, 20);
    });
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(messages.errors.isEmpty());
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess p;
    p.start(pdftotext, {pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains("青岚省考生")) << text.toStdString();
    EXPECT_TRUE(text.contains("第二页"));
}
