#include "TempAppDir.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Numbers.h"
#include "store/Db.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

struct NumberCase {
    const char* testNumber;
    const char *sub, *unit, *county, *seq;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.testNumber;
}

class NumberExpressions : public AppDirTest, public ::testing::WithParamInterface<NumberCase> {};

// The SQL expressions and their C++ twins agree on numbers of every length, as stored.
TEST_P(NumberExpressions, SqlAndCodeTakeNumbersApartAlike) {
    const NumberCase c = GetParam();
    const QString t = QString::fromUtf8(c.testNumber);
    // The expressions run on the value as the statements meet it (a 16-character number comes only
    // from outside files; the column itself refuses it).
    QSqlQuery q =
        db::run(mainDb(),
                QStringLiteral("with 学生表(学业水平测试号) as (select :t) select %1, %2, %3, %4, 学业水平测试号 "
                               "from 学生表")
                    .arg(numbers::kSubNumberSql, numbers::kUnitSql, numbers::kCountySql, numbers::kSequenceSql),
                {{":t", t}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(4).toString(), t);
    EXPECT_EQ(q.value(0).toString(), QString::fromUtf8(c.sub));
    EXPECT_EQ(q.value(1).toString(), QString::fromUtf8(c.unit));
    EXPECT_EQ(q.value(2).toString(), QString::fromUtf8(c.county));
    EXPECT_EQ(q.value(3).toString(), QString::fromUtf8(c.seq));
    EXPECT_EQ(numbers::subNumber(t), q.value(0).toString());
    EXPECT_EQ(numbers::unitCode(t), q.value(1).toString());
    EXPECT_EQ(numbers::countyCode(t), q.value(2).toString());
    EXPECT_EQ(numbers::sequence(t), q.value(3).toString());
}

TEST_F(AppDirTest, ANumberOfAnotherLengthIsStoredUnchanged) {
    for (const char* t : {"09120300450005", "0912"})
        db::execute(mainDb(), "insert into 学生表 (学业水平测试号) values (:t)", {{":t", QString::fromLatin1(t)}});
    QSqlQuery q = db::run(mainDb(), "select 学业水平测试号 from 学生表 order by 序号");
    QStringList stored;
    while (q.next())
        stored << q.value(0).toString();
    EXPECT_EQ(stored, (QStringList{"09120300450005", "0912"}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, NumberExpressions,
                         ::testing::Values(NumberCase{"091203004520005", "09120300450005", "12030045", "1203", "0005"},
                                           // No gender digit: the sequence number slides into the school's place.
                                           NumberCase{"09120300450005", "09120300450005", "12030045", "1203", "0005"},
                                           NumberCase{"0912030045200051", "09120300450051", "12030045", "1203", "0051"},
                                           NumberCase{"091", "091091", "1", "1", "091"}),
                         [](const auto& info) {
                             return "length" + std::to_string(std::strlen(info.param.testNumber));
                         });

TEST_F(AppDirTest, SubNumberOrderIgnoresTheGenderDigit) {
    for (const char* t : {"091203004520002", "091203004510001", "091203004520001"})
        db::execute(mainDb(), "insert into 学生表 (学业水平测试号) values (:t)", {{":t", QString::fromLatin1(t)}});
    QSqlQuery q =
        db::run(mainDb(),
                QStringLiteral("select 学业水平测试号 from 学生表 order by %1, 序号").arg(numbers::kSubNumberOrderSql));
    QStringList got;
    while (q.next())
        got << q.value(0).toString();
    EXPECT_EQ(got, (QStringList{"091203004510001", "091203004520001", "091203004520002"}));
}

struct WidthCase {
    const char* column;
    int width;
};

void PrintTo(const WidthCase& c, std::ostream* os) {
    *os << c.column << " " << c.width;
}

class Widths : public AppDirTest, public ::testing::WithParamInterface<WidthCase> {};

// Jet counts characters: a Chinese text of the full width fits, one more is refused by the engine.
TEST_P(Widths, EngineRefusesTextLongerThanItsColumn) {
    const WidthCase c = GetParam();
    const QString col = QString::fromUtf8(c.column);
    const QString sql = QStringLiteral("insert into 学生表 (%1) values (:v)").arg(col);
    EXPECT_NO_THROW(db::execute(mainDb(), sql, {{":v", QString(c.width, QChar(0x738B))}}));
    try {
        db::execute(mainDb(), sql, {{":v", QString(c.width + 1, QLatin1Char('1'))}});
        FAIL() << "accepted a value too long for " << c.column;
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(col)) << e.message().toStdString();
    }
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(StudentTable, Widths,
                         ::testing::Values(WidthCase{"学业水平测试号", 15}, WidthCase{"学业水平测试副号", 14},
                                           WidthCase{"姓名", 10}, WidthCase{"身份证号", 18}, WidthCase{"性别", 1},
                                           WidthCase{"籍贯", 12}, WidthCase{"家庭住址", 30}, WidthCase{"联系电话", 20},
                                           WidthCase{"中考成绩", 7}, WidthCase{"备注", 100}),
                         [](const auto& info) { return "column" + std::to_string(info.index); });

TEST_F(AppDirTest, ClassIsAWholeNumber) {
    const QString sql = QStringLiteral("insert into 学生表 (班级) values (:c)");
    db::execute(mainDb(), sql, {{":c", QStringLiteral("3")}});
    // The server's column is a whole-number type by its definition; a file's column says so per value.
    if (!testengine::postgres()) {
        EXPECT_EQ(db::scalar(mainDb(), "select typeof(班级) from 学生表").toString(), "integer");
    }
    for (const char* bad : {"abc", "", "3.5", "三"})
        EXPECT_THROW(db::execute(mainDb(), sql, {{":c", QString::fromUtf8(bad)}}), DbError) << bad;
    EXPECT_THROW(db::execute(mainDb(), "insert into 顺序号 (班级) values (:c)", {{":c", QStringLiteral("x")}}),
                 DbError);
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 1);
}

TEST_F(AppDirTest, SuppliedDatabasesHoldEveryTable) {
    XCBM_SQLITE_ONLY("the files' own catalogue and journal settings");
    for (const char* t : {"学生表", "顺序号", "补考表", "成绩表"})
        EXPECT_EQ(db::scalar(mainDb(), "select count(*) from sqlite_master where type='table' and name=:n",
                             {{":n", QString::fromUtf8(t)}})
                      .toInt(),
                  1)
            << t;
    EXPECT_EQ(db::scalar(appdir::regionDatabase(), "select count(*) from 籍贯对照表").toInt(), 3631);
    EXPECT_EQ(db::scalar(appdir::regionDatabase(), "select proName||DistrictDesc from 籍贯对照表 where County_QuID=:k",
                         {{":k", "110103"}})
                  .toString(),
              QStringLiteral("北京市崇文区"));
    // The rollback journal: no side file beside a database a user may copy.
    EXPECT_EQ(db::scalar(mainDb(), "PRAGMA journal_mode").toString(), "delete");
    EXPECT_EQ(db::scalar(mainDb(), "PRAGMA synchronous").toInt(), 2);
    EXPECT_TRUE(QFileInfo(home.file("photo")).isDir());
}

// A card's native place is proName followed by DistrictDesc, saved into 籍贯: every row must fit.
TEST_F(AppDirTest, EveryNativePlaceFitsTheCandidateTable) {
    // One database on the server; the region file beside the main one.
    const bool server = testengine::postgres();
    if (!server)
        db::execute(mainDb(), "ATTACH DATABASE :f AS r", {{":f", appdir::regionDatabase()}});
    EXPECT_NO_THROW(
        db::execute(mainDb(), QStringLiteral("insert into 学生表 (籍贯) select trim(proName)||trim(DistrictDesc) "
                                             "from %1籍贯对照表")
                                  .arg(server ? "" : "r.")));
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表").toInt(), 3631);
    EXPECT_EQ(db::scalar(mainDb(), "select count(*) from 学生表 where 籍贯=''").toInt(), 0);
    if (!server)
        db::execute(mainDb(), "DETACH DATABASE r");
}

TEST_F(AppDirTest, PerSchoolStatementsUseAnIndex) {
    XCBM_SQLITE_ONLY("SQLite's query plan");
    QSqlQuery q = db::run(mainDb(),
                          "explain query plan select * from 学生表 where substr(学业水平测试号,3,8)=:a "
                          "and substr(学业水平测试号,-4)=:s",
                          {{":a", "12030045"}, {":s", "0001"}});
    QString plan;
    while (q.next())
        plan += q.value(3).toString();
    EXPECT_TRUE(plan.contains("USING INDEX")) << plan.toStdString();
}

TEST(Schema, AnExistingDatabaseIsNeverReplaced) {
    XCBM_SQLITE_ONLY("a file under the database's name");
    TempAppDir home(false);
    QDir().mkpath(home.file("data"));
    QFile f(home.file("data/CSBMK.mdb"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a database at all");
    f.close();
    schema::ensureAppDir();
    QFile again(home.file("data/CSBMK.mdb"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("not a database at all"));
    EXPECT_THROW(db::scalar(appdir::mainDatabase(), "select count(*) from 学生表"), DbError);
}

TEST(Schema, AFolderThatCannotHoldDataIsAClearError) {
    TempAppDir base(false);
    QFile blocker(base.file("home"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the AppDir should be
    blocker.close();
    appdir::setRoot(base.file("home"));
    try {
        schema::ensureAppDir();
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains("data")) << e.message().toStdString();
    }
}

// A pool from before its key: given one at start, with its rows in their order, its columns and
// its indexes; a second start changes nothing.
TEST(Schema, AnOldPoolGetsItsKeyAtStart) {
    XCBM_SQLITE_ONLY("tables of older builds exist only in files");
    TempAppDir home;
    const QString main = appdir::mainDatabase();
    db::execute(main, "DROP TABLE 顺序号");
    db::execute(main, "CREATE TABLE 顺序号 (县区代码 TEXT, 学校代码 TEXT, 顺序号 TEXT, 班级 INTEGER) STRICT");
    db::execute(main, "CREATE INDEX 顺序号_班 ON 顺序号(县区代码, 学校代码, 班级, 顺序号)");
    for (const char* n : {"0003", "0001", "0002"})
        db::execute(main, "insert into 顺序号 values ('1203','0045',:n,7)", {{":n", QString::fromLatin1(n)}});
    db::execute(main, "delete from 顺序号 where 顺序号='0001'");
    db::closeAll();
    schema::ensureAppDir();
    QSqlQuery q = db::run(main, "select 序号, 顺序号 from 顺序号 order by 序号");
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + ":" + q.value(1).toString();
    q = QSqlQuery();
    EXPECT_EQ(rows, (QStringList{"1:0003", "2:0002"}));
    EXPECT_EQ(db::scalar(main, "select count(*) from sqlite_master where type='index' and name='顺序号_班'").toInt(),
              1);
    EXPECT_THROW(db::execute(main, "insert into 顺序号 (班级) values ('x')"), DbError) << "still strict";
    // A key once given is never given again, not even after the pool is emptied.
    db::execute(main, "delete from 顺序号");
    db::execute(main, "insert into 顺序号 (县区代码,学校代码,顺序号,班级) values ('1203','0045','0001',7)");
    EXPECT_EQ(db::scalar(main, "select 序号 from 顺序号").toInt(), 3);
    const QString before = db::scalar(main, "select sql from sqlite_master where name='顺序号'").toString();
    db::closeAll();
    schema::ensureAppDir();
    EXPECT_EQ(db::scalar(main, "select sql from sqlite_master where name='顺序号'").toString(), before);
}

TEST(Schema, AnOlderMainDatabaseGetsTheIdNumberIndexAtStart) {
    XCBM_SQLITE_ONLY("indexes of older builds exist only in files");
    TempAppDir home;
    const QString main = appdir::mainDatabase();
    db::execute(main, "DROP INDEX 学生表_身份证号");
    db::closeAll();
    schema::ensureAppDir();
    EXPECT_EQ(
        db::scalar(main, "select count(*) from sqlite_master where type='index' and name='学生表_身份证号'").toInt(),
        1);
}

// A file made when the SubNumber-order index held only the order gets the wider one at start,
// keeping its rows; the runs reading in that order then read the index alone.
TEST(Schema, AnOlderMainDatabaseGetsTheWiderSubNumberOrderIndexAtStart) {
    XCBM_SQLITE_ONLY("indexes of older builds exist only in files");
    TempAppDir home;
    const QString main = appdir::mainDatabase();
    db::execute(main, "insert into 学生表 (学业水平测试号,身份证号) values ('120300450010001','110101200001011234')");
    db::execute(main, "DROP INDEX 学生表_副号顺序");
    db::execute(main, "CREATE INDEX 学生表_副号顺序 ON 学生表(substr(学业水平测试号,1,10), substr(学业水平测试号,-4))");
    db::closeAll();
    schema::ensureAppDir();
    const QString sql =
        db::scalar(main, "select sql from sqlite_master where type='index' and name='学生表_副号顺序'").toString();
    EXPECT_TRUE(sql.contains("身份证号")) << sql.toStdString();
    EXPECT_EQ(db::scalar(main, "select 身份证号 from 学生表").toString(), "110101200001011234");
    QSqlQuery plan = db::run(main, "explain query plan select rowid,学业水平测试号,身份证号 from 学生表 order by "
                                   "substr(学业水平测试号,1,10) asc,substr(学业水平测试号,-4) asc,rowid asc");
    QString steps;
    while (plan.next())
        steps += plan.value(3).toString() + '\n';
    EXPECT_TRUE(steps.contains("COVERING INDEX 学生表_副号顺序")) << steps.toStdString();
    EXPECT_FALSE(steps.contains("TEMP B-TREE")) << steps.toStdString();
    // Once widened, a later start leaves it alone.
    db::closeAll();
    schema::ensureAppDir();
    EXPECT_EQ(
        db::scalar(main, "select sql from sqlite_master where type='index' and name='学生表_副号顺序'").toString(),
        sql);
}

// An empty file under the database's name holds no tables: it gets them as a missing file does.
TEST(Schema, AnEmptyMainDatabaseGetsItsTables) {
    TempAppDir home(false);
    QDir().mkpath(home.file("data"));
    QFile f(home.file("data/CSBMK.mdb"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    schema::ensureAppDir();
    EXPECT_EQ(db::scalar(appdir::mainDatabase(), "select count(*) from 学生表").toInt(), 0);
    EXPECT_EQ(db::scalar(appdir::mainDatabase(), "select count(*) from 顺序号").toInt(), 0);
}

// The rows the program holds for the native-place table.
constexpr int kRegionRows = 3631;

int regionRows() {
    return db::scalar(appdir::regionDatabase(), "select count(*) from 籍贯对照表").toInt();
}

// A region file whose rows never landed (the commit failed on a full disk, unseen): every
// candidate's 籍贯 stayed empty for good. It is made again at the next start; a region table with
// rows of its own is kept as it is.
TEST(Schema, ARegionTableWithoutRowsIsMadeAgainAtStart) {
    XCBM_SQLITE_ONLY("the region file");
    TempAppDir home;
    const QString region = appdir::regionDatabase();
    db::execute(region, "delete from 籍贯对照表");
    db::closeAll();
    schema::ensureAppDir();
    EXPECT_EQ(regionRows(), kRegionRows);
    db::execute(region, "drop table 籍贯对照表");
    db::closeAll();
    schema::ensureAppDir();
    EXPECT_EQ(regionRows(), kRegionRows);
    db::execute(region, "delete from 籍贯对照表 where County_QuID <> '110101'");
    db::closeAll();
    schema::ensureAppDir();
    EXPECT_EQ(regionRows(), 1);
    EXPECT_EQ(QDir(home.file("data")).entryList(QDir::Files), QStringList({"CSBMK.mdb", "dmb.mdb"}));
}

// A new data folder on a disk with little room: the start fails and says the disk is full, or
// the region table holds every row; never an empty table reported as success. With room again the
// next start completes it.
TEST(Schema, ANewFolderOnAFullDiskNeverGetsAnEmptyRegionTable) {
    XCBM_SQLITE_ONLY("the region file");
    TempAppDir base(false);
    const QString disk = base.file("disk");
    QDir().mkpath(disk);
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=1m,mode=0777") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
    const auto unmount = qScopeGuard([&] {
        db::closeAll();
        ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
    });
    int failed = 0, whole = 0;
    for (int room = 64; room <= 448; room += 8) {
        const QString home = disk + QStringLiteral("/h%1").arg(room);
        const QString filler = disk + "/filler";
        ASSERT_TRUE(QDir().mkpath(home));
        struct statvfs st {};
        ASSERT_EQ(::statvfs(QFile::encodeName(disk).constData(), &st), 0);
        const long long free = (long long)st.f_bavail * (long long)st.f_frsize;
        const long long take = free - room * 1024LL;
        if (take > 0) {
            const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            const QByteArray block(4096, 'f');
            for (long long done = 0; done < take; done += block.size())
                if (::write(fd, block.constData(), size_t(std::min<long long>(block.size(), take - done))) <= 0)
                    break;
            ::close(fd);
        }
        appdir::setRoot(home);
        bool ok = true;
        try {
            schema::ensureAppDir();
        } catch (const DbError& e) {
            ok = false;
            ++failed;
            EXPECT_TRUE(e.message().contains("full") || e.message().contains(QStringLiteral("磁盘已满")))
                << room << " KiB: " << e.message().toStdString();
        }
        if (ok) {
            EXPECT_EQ(regionRows(), kRegionRows) << room << " KiB free: an empty region table passed for made";
            ++whole;
        }
        db::closeAll();
        ::unlink(QFile::encodeName(filler).constData());
        if (QFile::exists(appdir::mainDatabase())) {
            // With room again the next start completes the folder.
            ASSERT_NO_THROW(schema::ensureAppDir()) << room;
            EXPECT_EQ(regionRows(), kRegionRows) << room;
            db::closeAll();
        }
        QDir(home).removeRecursively();
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(whole, 0);
}

// A database file replaced while the program runs (a copy put in its place): the next statement
// works on the file that stands there now, not on the old one nobody sees any more.
TEST(Schema, AReplacedFileIsOpenedAgain) {
    XCBM_SQLITE_ONLY("a file replaced under the program");
    TempAppDir home;
    const QString main = appdir::mainDatabase();
    db::execute(main, "insert into 学生表 (姓名) values ('旧文件')");
    const QString copy = home.file("copy.mdb");
    ASSERT_TRUE(QFile::copy(main, copy));
    db::execute(copy, "update 学生表 set 姓名='新文件'");
    db::close(copy);
    ASSERT_TRUE(QFile::remove(main));
    ASSERT_TRUE(QFile::rename(copy, main));
    EXPECT_EQ(db::scalar(main, "select 姓名 from 学生表").toString(), "新文件");
    EXPECT_NO_THROW(db::execute(main, "insert into 学生表 (姓名) values ('写得进')"));
    // Gone altogether: an error, not a write into a file that no longer exists.
    ASSERT_TRUE(QFile::remove(main));
    EXPECT_THROW(db::execute(main, "insert into 学生表 (姓名) values ('丢了')"), DbError);
}

} // namespace

// Eight programs started at once on a new data folder (a batch script's parallel jobs): one of
// them makes the databases and the others use them, so every one's saved rows are there after.
TEST(Schema, ProgramsStartingTogetherOnANewFolderKeepEachOthersRows) {
    XCBM_SQLITE_ONLY("the data folder's files are made at start");
    TempAppDir base(false);
    const QString home = base.file("home");
    QDir().mkpath(home);
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int c = 1; c <= 8; ++c) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(QStringLiteral(XCBM_BINARY_DIR "/xcbm"),
                           {"--home", home, "pool-add", "--county", "1201", "--school", "0001", "--class",
                            QString::number(c), "--from", "1", "--to", "5"});
    }
    for (auto& p : runs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    appdir::setRoot(home);
    EXPECT_EQ(db::scalar(appdir::mainDatabase(), "select count(distinct 班级) from 顺序号").toInt(), 8);
    EXPECT_EQ(QDir(home + "/data").entryList(QDir::Files), QStringList({"CSBMK.mdb", "dmb.mdb"}));
}
