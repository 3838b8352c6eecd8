#include "Recorder.h"
#include "base/DbError.h"
#include "base/Guard.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(ErrorBox, AHandlersErrorIsShownAndTheProgramGoesOn) {
    RecordingMessages m;
    bool after = false;
    EXPECT_FALSE(guarded([] { throw DbError("no such table: 学生表"); }));
    EXPECT_TRUE(guarded([&] { after = true; }));
    EXPECT_TRUE(after);
    // The engine's words come second, under what the operator can do.
    EXPECT_EQ(m.errors,
              QStringList{QStringLiteral("数据库中没有“学生表”表，请检查数据库文件。\nno such table: 学生表")});

    // An error escaping a handler that did not guard itself reaches the same box.
    QPushButton b;
    QObject::connect(&b, &QPushButton::clicked, [] { throw DbError("engine says no"); });
    b.show();
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(m.errors.size(), 2);
    EXPECT_EQ(m.errors.last(), QStringLiteral("engine says no"));
}

} // namespace
