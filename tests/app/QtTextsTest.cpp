#include "platform/gui/Application.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>
#include <gtest/gtest.h>

// Qt's own dialogs speak Chinese: the file dialog's columns and buttons, the print dialog, the
// standard buttons of the message boxes.
TEST(QtTexts, QtsOwnDialogsAreInChinese) {
    QTranslator* t = Application::loadTranslations();
    ASSERT_NE(t, nullptr) << "qtbase_zh_CN.qm is missing (qt6-translations-l10n)";
    struct Text {
        const char* context;
        const char* source;
    };
    for (const Text& text :
         {Text{"QFileSystemModel", "Name"}, Text{"QFileSystemModel", "Size"}, Text{"QFileSystemModel", "Date Modified"},
          Text{"QFileDialog", "Look in:"}, Text{"QFileDialog", "File &name:"}, Text{"QPlatformTheme", "Cancel"},
          Text{"QPlatformTheme", "&Yes"}, Text{"QPrintDialog", "Print"}, Text{"QPrintPreviewDialog", "Print Preview"},
          Text{"QPrintDialog", "&Print"},
          // The file dialog's 类型 column, which Qt 6 asks under a context of its own.
          Text{"QAbstractFileIconProvider", "Folder"}, Text{"QAbstractFileIconProvider", "%1 File"},
          Text{"QAbstractFileIconProvider", "File"}}) {
        const QString said = QCoreApplication::translate(text.context, text.source);
        EXPECT_NE(said, QString::fromLatin1(text.source)) << text.context << " " << text.source;
        bool han = false;
        for (const QChar c : said)
            han = han || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
        EXPECT_TRUE(han) << text.context << " " << text.source << ": " << said.toStdString();
    }
    // As the column asks it, with its note.
    const QString folder = QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms");
    EXPECT_EQ(folder, QStringLiteral("文件夹"));
    EXPECT_EQ(QAbstractFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("文件夹"));
    QCoreApplication::removeTranslator(t);
    delete t;
}
