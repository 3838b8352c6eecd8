#include "Recorder.h"
#include "base/Guard.h"
#include "base/DbError.h"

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
    EXPECT_EQ(m.errors, QStringList{QStringLiteral("no such table: 学生表")});

    // An error escaping a handler that did not guard itself reaches the same box.
    QPushButton b;
    QObject::connect(&b, &QPushButton::clicked, [] { throw DbError("engine says no"); });
    b.show();
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(m.errors.size(), 2);
    EXPECT_EQ(m.errors.last(), QStringLiteral("engine says no"));
}

} // namespace
