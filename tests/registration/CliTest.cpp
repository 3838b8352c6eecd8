#include "app/Cli.h"
#include "registration/Texts.h"
#include "store/Db.h"

#include "Recorder.h"
#include "TempAppDir.h"

#include <gtest/gtest.h>

namespace {

class PoolAddVerb : public AppDirTest {
protected:
    int run(const QStringList& options) {
        return cli::run(QStringList{QStringLiteral("xcbm"), QStringLiteral("pool-add")} + options);
    }
    RecordingMessages msgs;
};

TEST_F(PoolAddVerb, SetsAsideTheRangeAsTheWindowDoes) {
    EXPECT_EQ(run({"--county", "1203", "--school", "0045", "--class", "3", "--from", "1", "--to", "40"}), cli::kOk);
    EXPECT_EQ(
        db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号 where 班级=3 and 学校代码='0045'")).toInt(),
        40);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select max(顺序号) from 顺序号")).toString(),
              QStringLiteral("0040"));
}

TEST_F(PoolAddVerb, FailedCheckOrBadNumberIsStatusOneAndWritesNothing) {
    EXPECT_EQ(run({"--school", "0045", "--class", "3", "--from", "1", "--to", "4"}), cli::kFailed);
    EXPECT_EQ(msgs.errors, QStringList{registration::texts::kNoCounty});
    EXPECT_EQ(run({"--county", "1203", "--school", "0045", "--class", "3", "--from", "x", "--to", "4"}), cli::kFailed);
    EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 顺序号")).toInt(), 0);
    EXPECT_EQ(run({"--county", "1203", "--school", "0045", "--from", "1", "--to", "4"}), cli::kUsage);
}

} // namespace
