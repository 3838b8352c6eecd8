#include "platform/gui/QtFileDialogService.h"
#include "platform/gui/QtMessageService.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("青岚省普通高中学业水平测试报名系统");

// A short notice made a box narrower than the program's title, which the window manager then cut.
TEST(BoxSizes, AMessageBoxIsWideEnoughForTheProgramsTitle) {
    for (const QString& text : {QStringLiteral("导入完成！"), QString(300, QChar(0x5B57))}) {
        QMessageBox box(QMessageBox::Information, kTitle, text, QMessageBox::Ok);
        fitTitle(box);
        box.show();
        QApplication::processEvents();
        EXPECT_GE(box.width(), QFontMetrics(QApplication::font()).horizontalAdvance(kTitle) + 120)
            << text.size() << " characters";
        box.close();
    }
}

// Qt's own file dialog cut its last column, the modification date.
TEST(BoxSizes, TheFileDialogShowsEveryColumnWhole) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("一个名字很长的报名数据文件（二〇二六年秋季）.xls")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QFileDialog d(nullptr, QStringLiteral("数据库位置:"), dir.path());
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.resize(600, 420); // the size it opened at under X
    // A desktop's font, larger than the offscreen platform's: the default column widths do not grow.
    QFont font = d.font();
    font.setPointSize(13);
    d.setFont(font);
    fitDetails(d);
    d.show();
    auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(tree);
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_TRUE(model);
    // The folder is read on a thread of the model's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(tree->rootIndex()) == 1; }, 5000));
    QApplication::processEvents();
    QHeaderView* h = tree->header();
    const QFontMetrics fm(tree->font());
    for (int c = 1; c < h->count(); ++c) {
        const QString shown = model->index(0, c, tree->rootIndex()).data().toString();
        EXPECT_GE(h->sectionSize(c), fm.horizontalAdvance(shown)) << "column " << c << ": " << shown.toStdString();
    }
    EXPECT_GE(h->sectionSize(0) + h->sectionSize(1) + h->sectionSize(2) + h->sectionSize(3), h->sectionSize(3) + 100)
        << "the name keeps room";
    EXPECT_LE(h->sectionViewportPosition(3) + h->sectionSize(3), tree->viewport()->width()) << "the date is in view";
    d.close();
}

} // namespace
