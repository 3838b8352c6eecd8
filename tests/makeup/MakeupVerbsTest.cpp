/*
 * Runs the command-line verbs import-scores and makeup against a temporary application folder and
 * checks exit status, output, error text and the resulting tables. The main test is one continuous
 * story, in which each step relies on the rows and backups left by the step before, so its order
 * matters. The other covers wrong arguments and failures.
 */
#include "makeup/media/MakeupVerbs.h"
#include "QtPrinters.h"
#include "TempAppDir.h"
#include "VerbRun.h"
#include "makeup/Texts.h"
#include "store/Backup.h"
#include "store/Db.h"

#include <QTemporaryFile>
#include <cstdio>

namespace {

const QString kJetScores = QStringLiteral(XCBM_TEST_DATA "/access/scores_jet4.mdb");

using Outcome = VerbRun;

// The verb's own name goes first in the list, ahead of its arguments.
Outcome importScores(const QStringList& args) {
    return runVerb(makeup::importScoresCommand, QStringList{"import-scores"} + args);
}
Outcome makeupVerb(const QStringList& args = {}) {
    return runVerb(makeup::makeupCommand, QStringList{"makeup"} + args);
}

using MakeupVerbsTest = AppDirTest;

} // namespace

TEST_F(MakeupVerbsTest, ImportThenMakeUpThenAgain) {
    Outcome r = importScores({kJetScores});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "数据导入完成！\n");
    // A second import into a filled table is refused and names --clear as the way out; the count
    // of 5 shows that nothing was added.
    r = importScores({kJetScores});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("--clear"));
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 成绩表").toInt(), 5);

    // 甲 (语文, 技术), 丁 (技术) and 戊 (数学, 外语) have a D; 乙's lower-case d is none.
    r = makeupVerb();
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, makeup::kEmptyPath + "\n" + makeup::generated(3) + "\n");
    // A filled table is replaced only with --yes: the hand-filled 原测试副号 would be lost.
    db::execute(mainDb(), "update 补考表 set 原测试副号 = '23370100200001', 班级 = 4");
    r = makeupVerb();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, makeup::kAskReplace + backup::beforeQuestion() + "\n" + makeup::kNotReplaced + "\n");
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 补考表 where 原测试副号 = '23370100200001' and 班级 = 4").toInt(),
              3);
    // Replacing a filled table backs the tables up first.
    r = makeupVerb({"--yes"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // One backup in total, so the refused run above made none. The assertion has to stop the test
    // here, because first() on an empty list is undefined.
    ASSERT_EQ(backup::list(appdir::file("data/backup")).size(), 1);
    const QString first = appdir::file("data/backup/") + backup::list(appdir::file("data/backup")).first();
    EXPECT_EQ(r.out, makeup::kFilledPath + "\n" + QStringLiteral("操作之前已把现有数据备份到“%1”。\n").arg(first) +
                         makeup::generated(3) + "\n");
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 补考表").toInt(), 3);
    // The regenerated rows have no 原测试副号, which is why the earlier run insisted on --yes.
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 补考表 where 原测试副号 is not null").toInt(), 0);

    r = importScores({"--clear"});
    EXPECT_EQ(r.status, 0);
    // The message must name the backup just made, and that is again the first entry, so the list
    // runs from newest to oldest.
    ASSERT_EQ(backup::list(appdir::file("data/backup")).size(), 2);
    EXPECT_EQ(r.out, QStringLiteral("操作之前已把现有数据备份到“%1”。\n")
                             .arg(appdir::file("data/backup/") + backup::list(appdir::file("data/backup")).first()) +
                         makeup::kCleared + "\n");
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 成绩表").toInt(), 0);
}

// Status 2 stands for wrong arguments, 1 for a run that was called correctly and failed. Clearing
// and importing are separate calls, so --clear together with a file is a usage error.
TEST_F(MakeupVerbsTest, UsageAndFailures) {
    EXPECT_EQ(importScores({}).status, 2);
    EXPECT_EQ(importScores({"a", "b"}).status, 2);
    EXPECT_EQ(importScores({"--clear", "a"}).status, 2);
    EXPECT_EQ(makeupVerb({"x"}).status, 2);
    const Outcome r = importScores({home.file("none.mdb")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, makeup::scoreFileMissing(home.file("none.mdb")) + "\n");
    db::execute(mainDb(), "drop table 成绩表");
    EXPECT_EQ(makeupVerb().status, 1);
}
