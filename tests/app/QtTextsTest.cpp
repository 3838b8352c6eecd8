/*
 * Loads Qt's Chinese translations through the application's own loader and looks up a sample of
 * dialog texts by context and source. A text must both differ from its English source and contain
 * a Chinese character.
 */
#include "platform/gui/Application.h"

#include <QCoreApplication>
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
          Text{"QPrintDialog", "&Print"}}) {
        const QString said = QCoreApplication::translate(text.context, text.source);
        // translate() hands back the source text when it finds no translation, so an equal string
        // means a missing entry.
        EXPECT_NE(said, QString::fromLatin1(text.source)) << text.context << " " << text.source;
        bool han = false;
        // The range is the main block of Chinese characters; one is enough, since shortcuts such
        // as (&Y) stay Latin.
        for (const QChar c : said)
            han = han || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
        EXPECT_TRUE(han) << text.context << " " << text.source << ": " << said.toStdString();
    }
    // Taken out of the application before it is deleted, so later lookups do not reach a dead
    // object.
    QCoreApplication::removeTranslator(t);
    delete t;
}
