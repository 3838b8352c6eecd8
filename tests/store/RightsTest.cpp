/*
 * Checks who may do what, on three levels: the rights functions, the grants of the PostgreSQL
 * server, and the program's commands and windows. The fixture creates an administrator login and a
 * desk login for a fresh database, fills it as the administrator and hands it to the test as the
 * desk. Tests change sides through the settings file, which takes effect with the next connection.
 * Refusals are checked for two things: the right is named before any question, and the data stays
 * as it was. On plain files there are no roles, and the last test covers that case.
 */
#include "store/Rights.h"
#include "Program.h"
#include "Recorder.h"
#include "TempAppDir.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "app/gui/TFormMain.h"
#include "base/Profile.h"
#include "store/Backup.h"
#include "store/Db.h"
#include "store/History.h"
#include "store/Schema.h"

#include <QAction>
#include <QLabel>
#include <QSysInfo>
#include <gtest/gtest.h>

#include <optional>

// The county server's two roles: a desk that registers, corrects and checks, and an administrator
// who alone empties, imports and clears scores, replaces the make-up table, restores and compacts.
// The server's grants decide; the program tells the role and refuses before it asks anything.
namespace {

// The column list shared by the inserts into 学生表; their values must follow this order.
const QString kStudents = QStringLiteral("学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 班级");

class ServerRoles : public ::testing::Test {
protected:
    // The skip comes before home is made, so a run without the server creates nothing and TearDown
    // has nothing to undo. The order below matters: roles first, then the start that hands out
    // tables and grants, then the rows, and the backup last so that it holds them.
    void SetUp() override {
        if (!testengine::postgres())
            GTEST_SKIP() << "the county server's roles";
        // The settings file read on the next line belongs to this folder.
        home.emplace();
        m_db = profile::readString(appdir::settingsFile(), "DATABASE", "dbname", QString());
        // As the README's set-up makes them: two group roles named after the database, a login in each.
        for (const QString& s :
             {QStringLiteral("CREATE ROLE %1_admin NOLOGIN"), QStringLiteral("CREATE ROLE %1_desk NOLOGIN"),
              QStringLiteral("CREATE ROLE %1_a LOGIN IN ROLE %1_admin"),
              QStringLiteral("CREATE ROLE %1_d LOGIN IN ROLE %1_desk")})
            testengine::superuserExec(s.arg(m_db));
        // The program of the tables' owner starts once: they go to the administrator role, the desk
        // role gets its grants.
        db::closeAll();
        schema::ensureAppDir();
        // The rows are written as the administrator, since the desk may not insert into 成绩表.
        as(admin());
        // Candidate 1 gets the number 091203004510001 and the sub-number 09120300450001, which is
        // the same without the gender digit in eleventh place.
        for (int i = 1; i <= 3; ++i)
            db::execute(mainDb(), QStringLiteral("insert into 学生表 (%1) values (:t, :s, :n, '370102200802020026', 1)")
                                      .arg(kStudents),
                        {{":t", QStringLiteral("09120300451000%1").arg(i)},
                         {":s", QStringLiteral("0912030045000%1").arg(i)},
                         {":n", QStringLiteral("考生%1").arg(i)}});
        db::execute(mainDb(), "insert into 顺序号 (县区代码, 学校代码, 顺序号, 班级) values ('1203', '0045', '0001', 1)");
        db::execute(mainDb(), "insert into 顺序号 (县区代码, 学校代码, 顺序号, 班级) values ('1203', '0045', '0002', 1)");
        db::execute(mainDb(), "insert into 成绩表 (学业水平测试副号, 姓名, 语文等第) values ('09120300450001', '考生1', 'D')");
        db::execute(mainDb(), "insert into 补考表 (学业水平测试副号, 姓名) values ('09120300450001', '考生1')");
        // Tests that count backups start from this one.
        m_backup = backup::make().file;
        as(desk());
    }
    // PostgreSQL does not drop a role that still owns tables or holds grants, so the connections
    // and the home go before the roles. IF EXISTS covers a SetUp that stopped half-way. The two
    // logins are dropped ahead of their groups.
    void TearDown() override {
        if (!home)
            return;
        db::closeAll();
        home.reset();
        for (const char* role : {"_a", "_d", "_admin", "_desk"})
            testengine::superuserExec(QStringLiteral("DROP ROLE IF EXISTS %1%2").arg(m_db, QString::fromLatin1(role)));
    }
    QString admin() const { return m_db + "_a"; }
    QString desk() const { return m_db + "_d"; }
    // Changing the setting does not touch a connection already open, so all are closed and the
    // next statement logs in as the new user.
    void as(const QString& login) {
        db::closeAll();
        profile::writeString(appdir::settingsFile(), "DATABASE", "user", login);
    }
    QString mainDb() const { return appdir::mainDatabase(); }
    qint64 count(const QString& table) {
        return db::scalar(mainDb(), QStringLiteral("select count(*) from %1").arg(table)).toLongLong();
    }
    // What the server says to a statement of this login, or empty when it ran.
    DbError::Kind refusal(const QString& sql) {
        try {
            db::execute(mainDb(), sql);
            // Other here means that the statement ran, but an error of that kind would return the
            // same value. Compare the result with a specific kind such as NoRight, as the grants
            // test does.
            return DbError::Kind::Other;
        } catch (const DbError& e) {
            return e.kind();
        }
    }

    // Optional, so that a skipped test never builds it and TearDown can reset it before the roles
    // are dropped.
    std::optional<TempAppDir> home;
    QString m_db, m_backup;
};

TEST_F(ServerRoles, EachLoginKnowsItsRole) {
    // The role is asked for again after each change of login; a copy kept from before would still
    // describe the old user.
    rights::Role r = rights::current();
    EXPECT_TRUE(r.server);
    EXPECT_EQ(r.user, desk());
    EXPECT_EQ(r.word, QStringLiteral("录入员"));
    EXPECT_FALSE(r.admin);
    EXPECT_EQ(rights::describe(r), QStringLiteral("数据库用户“%1”（录入员）").arg(desk()));
    EXPECT_TRUE(runProgram(home->path(), {"--help"}).out.contains(rights::describe(r)));
    as(admin());
    r = rights::current();
    EXPECT_EQ(r.word, QStringLiteral("管理员"));
    EXPECT_TRUE(r.admin);
    EXPECT_TRUE(runProgram(home->path(), {"--help"}).out.contains(QStringLiteral("数据库用户“%1”（管理员）").arg(admin())));
}

// One command the desk may not run. The text <BACKUP> in args stands for a path that is known only
// after SetUp, and the test fills it in.
struct Refused {
    const char* name;
    QStringList args;
    rights::Right right;
    const char* table; // what stays as it was
};

// Makes gtest print the case's name instead of the raw bytes of the struct.
void PrintTo(const Refused& c, std::ostream* os) {
    *os << c.name;
}

// clear stands here twice: without --yes the command would normally ask first, so that case shows
// the refusal coming ahead of the question.
const Refused kRefused[] = {
    {"clear", {"clear", "--yes"}, rights::Right::EmptyTables, "学生表"},
    {"clear_without_yes", {"clear"}, rights::Right::EmptyTables, "学生表"},
    {"clear_scores", {"import-scores", "--clear"}, rights::Right::ClearScores, "成绩表"},
    {"import_scores", {"import-scores", XCBM_TEST_DATA "/access/scores_jet4.mdb"}, rights::Right::ImportScores, "成绩表"},
    {"makeup", {"makeup"}, rights::Right::ReplaceMakeup, "补考表"},
    {"restore", {"restore", "<BACKUP>", "--yes"}, rights::Right::Restore, "学生表"},
    {"compact", {"compact"}, rights::Right::Compact, "学生表"},
};

class DeskRefusal : public ServerRoles, public ::testing::WithParamInterface<Refused> {};

TEST_P(DeskRefusal, NamesTheRightBeforeAskingAndChangesNothing) {
    const Refused& c = GetParam();
    const QString table = QString::fromUtf8(c.table);
    const qint64 rows = count(table);
    QStringList args = c.args;
    args.replaceInStrings(QStringLiteral("<BACKUP>"), m_backup);
    // The test's own connections are closed before the program works on the same database.
    db::closeAll();
    const ProgramRun r = runProgram(home->path(), args);
    EXPECT_EQ(r.status, 1);
    // The message must name both the right and the login, so the operator can see what is missing
    // and for whom.
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有“%1”的权限").arg(rights::name(c.right)))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(desk())) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("确实要"))) << "asked before refusing: " << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("备份文件："))) << "showed the backup: " << r.out.toStdString();
    EXPECT_EQ(count(table), rows);
    // The one backup is SetUp's, so a refused command did not take another on its way.
    EXPECT_EQ(backup::list(backup::folder()).size(), 1) << "no backup taken for a refused action";
    try {
        // The same check called directly, without the command line around it.
        rights::require(c.right);
        FAIL() << "the desk holds " << rights::name(c.right).toStdString();
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::NoRight);
    }
    // The same right passes for the administrator, so the refusal above came from the login and
    // not from the right itself.
    as(admin());
    EXPECT_NO_THROW(rights::require(c.right));
}

// Uses the case's name as the test's name; gtest wants these unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Verbs, DeskRefusal, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

TEST_F(ServerRoles, TheGrantsEnforceWhatTheProgramExplains) {
    // What a desk does: one candidate at a time, the pool, the checks' corrections.
    EXPECT_EQ(db::execute(mainDb(), QStringLiteral("insert into 学生表 (%1) values ('091203004510009', "
                                                   "'09120300450009', '新生', '', 2)")
                                        .arg(kStudents)),
              1);
    EXPECT_EQ(db::execute(mainDb(), "update 学生表 set 姓名 = '改名' where 学业水平测试号 = '091203004510009'"), 1);
    // Three candidates from SetUp and the one just added. An update of many rows is allowed to the
    // desk, while a delete of many is refused further down.
    EXPECT_EQ(db::execute(mainDb(), "update 学生表 set 籍贯 = '山东'"), 4) << "run 2 and 4 fix many rows";
    EXPECT_EQ(db::execute(mainDb(), "delete from 学生表 where 学业水平测试号 = '091203004510009'"), 1);
    // One number leaves the pool and one enters it, so it holds 2 again, as counted below.
    EXPECT_EQ(db::execute(mainDb(), "delete from 顺序号 where 顺序号 = '0002'"), 1);
    EXPECT_EQ(db::execute(mainDb(), "insert into 顺序号 (县区代码, 学校代码, 顺序号, 班级) values ('1203', '0045', '0003', 1)"),
              1);
    EXPECT_EQ(backup::make().rows.first().second, 3) << "a desk backs up";
    // What only the administrator does, even typed by hand.
    for (const char* sql :
         {"delete from 学生表", "delete from 学生表 where 序号 > 0", "truncate 学生表", "delete from 顺序号 where 序号 > -1",
          "delete from 成绩表", "delete from 补考表", "insert into 成绩表 (姓名) values ('x')",
          "insert into 学生表_历史 (用户, 操作) values ('x', '新增')", "update 学生表_历史 set 用户 = 'x'",
          "delete from 学生表_历史", "alter table 学生表 disable trigger all", "drop trigger 学生表_记录_删除 on 学生表"})
        EXPECT_EQ(refusal(QString::fromUtf8(sql)), DbError::Kind::NoRight) << sql;
    // The same counts as after SetUp: the desk's own changes cancelled out and none of the refused
    // statements left a trace.
    EXPECT_EQ(count("学生表"), 3);
    EXPECT_EQ(count("顺序号"), 2);
    EXPECT_EQ(count("成绩表"), 1);
    EXPECT_EQ(count("补考表"), 1);
    // The administrator empties.
    as(admin());
    // The statement refused to the desk above, now removing all three.
    EXPECT_EQ(db::execute(mainDb(), "delete from 学生表"), 3);
}

// Each step prepares the next: clear takes the candidates from 3 to 0, and restore brings them
// back from SetUp's backup. The counts in between open connections again, which is why closeAll
// precedes each run.
TEST_F(ServerRoles, TheAdministratorDoesWhatTheDeskMayNot) {
    as(admin());
    db::closeAll();
    ProgramRun r = runProgram(home->path(), {"clear", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(count("学生表"), 0);
    db::closeAll();
    r = runProgram(home->path(), {"restore", m_backup, "--yes", "--force"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(count("学生表"), 3);
    db::closeAll();
    r = runProgram(home->path(), {"compact"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
}

TEST_F(ServerRoles, EveryChangeOfACandidateIsRecordedWithUserAndHost) {
    const QString id = QStringLiteral("091203004510007");
    db::execute(mainDb(), QStringLiteral("insert into 学生表 (%1) values (:t, '09120300450007', '甲', '', 3)").arg(kStudents),
                {{":t", id}});
    db::execute(mainDb(), "update 学生表 set 姓名 = '乙', 班级 = 4 where 学业水平测试号 = :t", {{":t", id}});
    db::execute(mainDb(), "update 学生表 set 姓名 = '乙' where 学业水平测试号 = :t", {{":t", id}}); // no change
    db::execute(mainDb(), "update 学生表 set 学业水平测试号 = '091203004520007' where 学业水平测试号 = :t", {{":t", id}});
    db::execute(mainDb(), "delete from 学生表 where 学业水平测试号 = '091203004520007'");
    const QList<history::Entry> e = history::forCandidate(id);
    // Five statements but three entries under this number: the insert, the first update and the
    // renumbering. The update that changed nothing left none, and the deletion was made under the
    // new number.
    ASSERT_EQ(e.size(), 3);
    for (const history::Entry& x : e) {
        EXPECT_EQ(x.user, desk());
        EXPECT_EQ(x.host, QSysInfo::machineHostName());
    }
    EXPECT_EQ(e[0].action, QStringLiteral("新增"));
    EXPECT_TRUE(e[0].changes.contains(QStringLiteral("姓名：甲"))) << e[0].changes.join('|').toStdString();
    EXPECT_EQ(e[1].action, QStringLiteral("修改"));
    // Only columns whose value changed are listed, each with its old and new value.
    EXPECT_EQ(e[1].changes, (QStringList{"姓名：甲 → 乙", "班级：3 → 4"}));
    EXPECT_EQ(e[2].action, QStringLiteral("修改"));
    EXPECT_EQ(e[2].changes, (QStringList{"学业水平测试号：091203004510007 → 091203004520007"}));
    // Under its new number the record goes on to the deletion.
    const QList<history::Entry> later = history::forCandidate(QStringLiteral("091203004520007"));
    // The renumbering is found under both numbers, so it is the first entry here and the deletion
    // the second.
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(later[1].action, QStringLiteral("删除"));
    db::closeAll();
    const ProgramRun r = runProgram(home->path(), {"history", "--id", id});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The command must print exactly what history::lines gives for the same entries, with a
    // newline at the end.
    EXPECT_EQ(r.out, history::lines(e).join('\n') + '\n');
    EXPECT_TRUE(r.out.contains(QStringLiteral("%1@%2").arg(desk(), QSysInfo::machineHostName()))) << r.out.toStdString();
}

// The windows refuse as the verbs do: the error box names the right, nothing is asked or chosen.
TEST_F(ServerRoles, TheWindowsRefuseBeforeAsking) {
    // Both recorders stand before the form, so they already catch whatever it shows while it is
    // being built.
    RecordingMessages messages;
    RecordingDialogs dialogs;
    TFormMain form;
    const auto* status = form.findChild<QLabel*>(QStringLiteral("StatusLabel"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->text().contains(QStringLiteral("数据库用户“%1”（录入员）").arg(desk()))) << status->text().toStdString();
    for (const char* entry : {"N6", "N27", "N15"}) {
        // Cleared for each entry, so that the single error counted below belongs to the entry just
        // triggered.
        messages.clear();
        form.entry(QString::fromLatin1(entry))->trigger();
        EXPECT_TRUE(messages.questions.isEmpty()) << entry;
        ASSERT_EQ(messages.errors.size(), 1) << entry;
        EXPECT_TRUE(messages.errors[0].startsWith(QStringLiteral("没有“"))) << messages.errors[0].toStdString();
    }
    EXPECT_TRUE(dialogs.asked.isEmpty()) << "no file was asked for";
    EXPECT_EQ(count("学生表"), 3);
    // A desk backs up.
    messages.clear();
    // The answer is queued first, because a question would be put while trigger is still running.
    messages.answers << MessageService::Answer::No;
    form.entry(QStringLiteral("N26"))->trigger();
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join('\n').toStdString();
    // SetUp's backup and the new one: answering No does not undo the backup.
    EXPECT_EQ(backup::list(backup::folder()).size(), 2);
}

// Without a server there is no user to describe and require lets the rights tried here pass. The
// history is not kept on files, so asking for it throws a fixed message, and the command exits
// with 1 and points to the backups.
TEST(FileRights, OnTheFilesEveryRightIsTheOperatorsAndTheRecordIsTheBackups) {
    if (testengine::postgres())
        GTEST_SKIP() << "the files' own case";
    TempAppDir home;
    EXPECT_FALSE(rights::current().server);
    EXPECT_TRUE(rights::describe(rights::current()).isEmpty());
    for (rights::Right r : {rights::Right::EmptyTables, rights::Right::Restore, rights::Right::Compact})
        EXPECT_NO_THROW(rights::require(r));
    try {
        history::forCandidate(QStringLiteral("091203004510001"));
        FAIL() << "a record on the files";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), history::kOnFiles);
    }
    const ProgramRun r = runProgram(home.path(), {"history", "--id", "091203004510001"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("备份"))) << r.err.toStdString();
}

} // namespace
