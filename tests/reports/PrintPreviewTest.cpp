/*
 * Drives the real print preview dialog and examines the PDF that is printed from it. In each test
 * a zero timer is queued first, then QtPrintService::run opens the modal dialog; the timer fires
 * in the dialog's event loop, points the printer at a PDF file, prints and closes the dialog so
 * that run can return. The paint job is called once for the preview and again for the file.
 * RecordingMessages collects the errors meant for the operator, and the tests compare them with
 * what is left on disk.
 */
#include "QtPrinters.h"
#include "Recorder.h"
#include "base/DbError.h"
#include "platform/gui/QtPrintService.h"
#include "reports/media/UnitMPrint.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <sys/mount.h>

// The preview paints the job's pages; printing from it to a PDF file paints them again there, and
// the file's text can be searched.
TEST(PrintPreview, ShowsThePagesAndPrintsThemToAPdf) {
    RecordingMessages messages;
    QTemporaryDir dir;
    const QString pdf = dir.filePath("preview.pdf");
    int runs = 0, pages = 0;
    // Must be queued before run, which does not return while the dialog is open.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        auto* preview = d->findChild<QPrintPreviewWidget*>();
        ASSERT_TRUE(preview);
        pages = preview->pageCount();
        // The output is redirected before print(), so the second painting goes to the file and no
        // real printer is needed.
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
        // The second character lies beyond the BMP: a surrogate pair in the QString, which must
        // come out of the PDF whole.
        UnitMPrint::PrintTextMM(printer, QString::fromUtf8("李\xF0\xA0\x80\x80"), 12, 20, 40);
    });
    EXPECT_EQ(pages, 2);
    // One run for the preview and one for the PDF.
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(messages.errors.isEmpty());
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // The skip comes after the checks on pages, runs and errors, so those still count where the
    // tool is absent.
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess p;
    // "-" makes pdftotext write the text to standard output.
    p.start(pdftotext, {pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains("青岚省考生")) << text.toStdString();
    EXPECT_TRUE(text.contains("第二页"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("李\xF0\xA0\x80\x80"))) << text.toStdString();
}

// Saving over an earlier PDF: a job that fails half-way leaves the earlier file as it was and no
// temporary file beside it; one that ends replaces it.
TEST(PrintPreview, APdfSavedOverAnotherReplacesItOnlyWhenWhole) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("preview.pdf");
    for (const bool fails : {true, false}) {
        // Made anew in each round, so the failing round's error is not counted in the next one.
        RecordingMessages messages;
        {
            // The inner block closes the file, so "earlier" is on disk before the job starts.
            QFile old(pdf);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("earlier");
        }
        int runs = 0;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            d->printer()->setOutputFormat(QPrinter::PdfFormat);
            d->printer()->setOutputFileName(pdf);
            d->findChild<QPrintPreviewWidget*>()->print();
            d->close();
        });
        QtPrintService().run(nullptr, "存根表", [&](PrinterSurface& printer) {
            UnitMPrint::PrintTextMM(printer, "青岚省考生", 12, 20, 20);
            // Run 1 paints the preview and must succeed; the throw comes in run 2, after text has
            // already been painted for the PDF.
            if (++runs == 2 && fails)
                throw DbError("磁盘已满");
        });
        QFile now(pdf);
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        const QByteArray bytes = now.readAll();
        if (fails) {
            EXPECT_EQ(bytes, "earlier");
            EXPECT_EQ(messages.errors.size(), 1);
        } else {
            EXPECT_TRUE(bytes.startsWith("%PDF")) << bytes.left(20).toStdString();
            EXPECT_TRUE(messages.errors.isEmpty());
        }
        // The listing must hold the target alone in both rounds, whether the job failed or ended.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"preview.pdf"}) << fails;
    }
}

// A PDF saved from the preview onto a disk that fills up: the earlier file stays as it was, the
// operator is told that the disk is full, and no half file or temporary file is left.
TEST(PrintPreview, APdfSavedOnAFullDiskLeavesTheEarlierFile) {
    QTemporaryDir dir;
    const QString disk = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkdir(disk));
    // Mounting needs privileges that a test run often lacks, hence a skip rather than a failure.
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=256k,mode=0777") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: the full-disk case needs a tmpfs mount";
    // Declared after dir, so it runs before the temporary directory is removed. MNT_DETACH
    // detaches the mount even while a file on it is still open.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
    const QString pdf = disk + "/preview.pdf";
    {
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier");
        // The disk is nearly full: a few pages no longer fit.
        QFile filler(disk + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // 236 of the 256 KiB are taken, which leaves less than 20 KiB beside the earlier file.
        filler.write(QByteArray(236 * 1024, 'f'));
    }
    RecordingMessages messages;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->printer()->setOutputFormat(QPrinter::PdfFormat);
        d->printer()->setOutputFileName(pdf);
        d->findChild<QPrintPreviewWidget*>()->print();
        d->close();
    });
    // 30 texts, each followed by a new page, need more room than is left, fonts included. The job
    // itself throws nothing, so the failure can come only from writing the file.
    QtPrintService().run(nullptr, "存根表", [&](PrinterSurface& printer) {
        for (int i = 0; i < 30; ++i) {
            UnitMPrint::PrintTextMM(printer, QStringLiteral("青岚省考生%1").arg(i), 12, 20, 20);
            printer.newPage();
        }
    });
    QFile now(pdf);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    EXPECT_EQ(now.readAll(), "earlier");
    // Comparing the whole list also proves that the operator is told just once, with the path and
    // the reason.
    EXPECT_EQ(messages.errors, QStringList{QStringLiteral("无法写入文件“%1”：磁盘已满").arg(pdf)});
    // QDir::Hidden is included so that a temporary file with a leading dot would show up too.
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"filler", "preview.pdf"}));
}
