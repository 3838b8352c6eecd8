#include "Recorder.h"
#include "base/DbError.h"
#include "base/Guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

TEST(ErrorBox, AHandlersErrorIsShownAndTheProgramGoesOn) {
    RecordingMessages m;
    bool after = false;
    EXPECT_FALSE(guarded([] { throw DbError("no such table: 学生表"); }));
    EXPECT_TRUE(guarded([&] { after = true; }));
    EXPECT_TRUE(after);
    // What the operator can do, in Chinese, with no English line under it.
    EXPECT_EQ(m.errors, QStringList{QStringLiteral("数据库中没有“学生表”表，请检查数据库文件。")});

    // An error escaping a handler that did not guard itself reaches the same box. The handler is
    // a plain event handler, so no frame of the toolkit that the error skips holds anything.
    struct Throwing : QObject {
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User)
                throw DbError("engine says no");
            return QObject::event(e);
        }
    } target;
    QEvent ev(QEvent::User);
    QCoreApplication::sendEvent(&target, &ev);
    EXPECT_EQ(m.errors.size(), 2);
    EXPECT_EQ(m.errors.last(), engine::forOperator(QStringLiteral("engine says no")));
    EXPECT_TRUE(m.errors.last().startsWith(QStringLiteral("数据库操作未能完成")));
}

} // namespace
