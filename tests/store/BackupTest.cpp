/*
 * Checks making, thinning out and restoring backups within the test process, in a home folder of
 * the test's own. fill() puts known rows into the main database and contents() turns its tables
 * into lines of text, so a backup or a restore is judged by comparing the lines from before and
 * after. Restoring takes two steps: the constructor reads and describes the offered file, and
 * run() backs up the present tables and replaces them. The tests run on SQLite or on the server,
 * except those that need the main database's own file or a second session.
 */
#include "store/Backup.h"
#include "TempAppDir.h"
#include "base/DbError.h"
#include "base/Profile.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Holds zero bytes and bytes that are not valid UTF-8, so a copy that passed it through a C string
// or a text would change it.
const QByteArray kPhoto = QByteArray::fromHex("ffd8ffe000104a46494600") + QByteArray(300, '\x7f');

// Rows in every table, with what a copy between the engines could get wrong: a picture, a NULL,
// tabs, line ends and backslashes in a text, a key past a deleted row.
void fill(const QString& mainDb) {
    const auto exec = [&](const QString& sql, const db::Params& p = {}) { db::execute(mainDb, sql, p); };
    // Of candidates 1 to 5 only the second has a picture and only the third lacks a class; a
    // QVariant with a type but no value is bound as NULL. Deleting the fifth below leaves keys 1
    // to 4, with 5 already used up.
    for (int i = 1; i <= 5; ++i)
        exec(QStringLiteral("insert into 学生表 (学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 家庭住址, 电子照片, "
                            "班级, 备注) values (:t, :s, :n, :id, :a, :p, :c, :r)"),
             {{":t", QStringLiteral("09120300451000%1").arg(i)},
              {":s", QStringLiteral("0912030045000%1").arg(i)},
              {":n", QStringLiteral("考生%1").arg(i)},
              {":id", QStringLiteral("37010220080202002%1").arg(i)},
              {":a", QStringLiteral("路\t%1号\n\\后").arg(i)},
              {":p", i == 2 ? QVariant(kPhoto) : QVariant(QMetaType(QMetaType::QByteArray))},
              {":c", i == 3 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(i)},
              {":r", QStringLiteral("补报")}});
    exec(QStringLiteral("delete from 学生表 where 学业水平测试号 = '091203004510005'"));
    exec(QStringLiteral("insert into 顺序号 (县区代码, 学校代码, 顺序号, 班级) values ('1203', '0045', '0001', 1)"));
    exec(QStringLiteral("insert into 顺序号 (县区代码, 学校代码, 顺序号, 班级) values ('1203', '0045', '0002', 1)"));
    exec(QStringLiteral("insert into 补考表 (学业水平测试副号, 姓名, 语文补考, 原测试副号, 班级) values "
                        "('09120300450001', '考生1', '补', '08120300450001', 2)"));
    exec(QStringLiteral("insert into 成绩表 (学业水平测试副号, 姓名, 语文等第, 数学等第) values "
                        "('09120300450001', '考生1', 'D', 'A')"));
}

// Every table's rows, each value as text, in key order.
QStringList contents(const QString& path) {
    QStringList lines;
    // The heading line keeps equal rows of two tables apart. select * gives the columns in their
    // stored order, so two databases match only if that order agrees too.
    for (const QString& table : backup::tables()) {
        lines << QStringLiteral("== ") + table;
        QSqlQuery q = db::run(path, QStringLiteral("select * from %1 order by 序号").arg(table));
        while (q.next()) {
            QStringList values;
            for (int c = 0; c < q.record().count(); ++c) {
                const QVariant v = q.value(c);
                // NULL is written as a word to keep it apart from an empty text, and bytes as hex,
                // since a picture turned straight into a string could lose some.
                values << (v.isNull() ? QStringLiteral("NULL")
                           : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                                  : v.toString());
            }
            lines << values.join(QLatin1Char('|'));
        }
    }
    return lines;
}

QStringList schemaOf(const QString& file) {
    QStringList s;
    // In SQLite || with a NULL gives NULL, so coalesce keeps the type and name of an entry without
    // sql text. The filter leaves out SQLite's own tables and indexes.
    QSqlQuery q = db::run(file, QStringLiteral("select type || ' ' || name || ' ' || coalesce(sql, '') from "
                                               "sqlite_master where name not like 'sqlite_%' order by type, name"));
    while (q.next())
        s << q.value(0).toString();
    return s;
}

QStringList inFolder(const QString& dir) {
    // Hidden entries count too, so an unfinished file under a dotted name would be seen.
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The data folder's own files: the two databases, which on the server are its tables.
QStringList dataFiles(const QStringList& more = {}) {
    QStringList files = testengine::postgres() ? QStringList{} : QStringList{"CSBMK.mdb", "dmb.mdb"};
    files << more;
    // Gives the order of inFolder(): with the backup folder added, CSBMK.mdb, backup, dmb.mdb, as
    // capitals sort before small letters.
    files.sort();
    return files;
}

class Backups : public AppDirTest {
protected:
    QString folder() const { return home.file(QStringLiteral("data/backup")); }
    // Adds a row and returns the key it got, so contents() has to be compared before this is
    // called.
    QString nextKey() {
        db::execute(mainDb(), QStringLiteral("insert into 学生表 (学业水平测试号, 姓名) values ('091203004510099', '后来')"));
        return db::scalar(mainDb(), QStringLiteral("select max(序号) from 学生表")).toString();
    }
};

TEST_F(Backups, ABackupHoldsEveryTableInTheMainDatabasesLayoutUnderItsOwnName) {
    fill(mainDb());
    const QStringList before = contents(mainDb());
    const backup::Made m = backup::make();
    EXPECT_TRUE(QFileInfo(m.file).fileName().contains(QRegularExpression(QStringLiteral("^CSBMK-\\d{8}-\\d{6}\\.mdb$"))))
        << m.file.toStdString();
    EXPECT_EQ(QFileInfo(m.file).absolutePath(), QFileInfo(folder()).absoluteFilePath());
    EXPECT_EQ(inFolder(folder()), QStringList{QFileInfo(m.file).fileName()}) << "nothing else left in the folder";
    EXPECT_EQ(m.rows, (backup::Counts{{"学生表", 4}, {"顺序号", 2}, {"补考表", 1}, {"成绩表", 1}}));
    EXPECT_EQ(contents(m.file), before);
    EXPECT_EQ(db::scalar(m.file, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(db::scalar(m.file, QStringLiteral("PRAGMA application_id")).toInt(), backup::kApplicationId);
    EXPECT_EQ(db::scalar(m.file, QStringLiteral("PRAGMA user_version")).toInt(), backup::kLayout);
    // The layout of a main database the program makes, every index included.
    const QString fresh = home.file(QStringLiteral("fresh.mdb"));
    // The backup is compared with a newly made SQLite database and not with the main one, which on
    // the server has no sqlite_master to read.
    schema::createMainDatabase(fresh);
    EXPECT_EQ(schemaOf(m.file), schemaOf(fresh));
    // Owner-only: it holds every candidate's identity number.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m.file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    db::close(m.file);
    db::close(fresh);
}

TEST_F(Backups, AFolderOfItsOwnAndThePhotosBesideIt) {
    fill(mainDb());
    for (const char* name : {"09120300450001.jpg", "09120300450002.jpg"}) {
        QFile f(QDir(appdir::photoDir()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPhoto);
    }
    const QString to = home.file(QStringLiteral("usb/backups"));
    // Neither usb nor backups has been made by the test, so make() has to create the whole path.
    const backup::Made m = backup::make(to, true);
    EXPECT_EQ(QFileInfo(m.file).absolutePath(), to);
    EXPECT_EQ(m.photos, 2);
    // Dropping the four characters of .mdb gives the shared name: CSBMK-20240531-120000.mdb would
    // go with CSBMK-20240531-120000.photo.
    EXPECT_EQ(m.photoFolder, m.file.left(m.file.size() - 4) + QStringLiteral(".photo"));
    EXPECT_EQ(inFolder(m.photoFolder), (QStringList{"09120300450001.jpg", "09120300450002.jpg"}));
    QFile copy(QDir(m.photoFolder).filePath(QStringLiteral("09120300450002.jpg")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), kPhoto);
    EXPECT_FALSE(QFileInfo::exists(folder())) << "the policy's folder is left alone";
    // Two backups in one second keep their names apart.
    const backup::Made again = backup::make(to);
    EXPECT_NE(again.file, m.file);
    EXPECT_EQ(backup::list(to).size(), 2);
}

TEST_F(Backups, TheFolderAndThePolicyComeFromTheSettings) {
    settings::write(QStringLiteral("BACKUP"), QStringLiteral("folder"), QStringLiteral("elsewhere"));
    settings::write(QStringLiteral("BACKUP"), QStringLiteral("keep"), QStringLiteral("2"));
    settings::write(QStringLiteral("BACKUP"), QStringLiteral("days"), QStringLiteral("0"));
    const backup::Policy p = backup::policy();
    EXPECT_EQ(p.keep, 2);
    EXPECT_EQ(p.days, 0);
    const QString dir = home.file(QStringLiteral("elsewhere"));
    // Old backups of the folder beyond the policy go once a new one is there.
    QDir().mkpath(dir);
    // These files are empty, so pruning has only their names to go by. With keep = 2 the new
    // backup and 20200102 stay and 20200101 goes; notes.mdb does not have a backup's name and is
    // neither counted nor removed.
    for (const char* old : {"CSBMK-20200101-080000.mdb", "CSBMK-20200102-080000.mdb", "notes.mdb"}) {
        QFile f(QDir(dir).filePath(QString::fromLatin1(old)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const backup::Made m = backup::make();
    EXPECT_EQ(QFileInfo(m.file).absolutePath(), dir);
    EXPECT_EQ(m.pruned, QStringList{"CSBMK-20200101-080000.mdb"});
    EXPECT_EQ(inFolder(dir), (QStringList{"CSBMK-20200102-080000.mdb", QFileInfo(m.file).fileName(), "notes.mdb"}));
}

struct RetentionCase {
    const char* name;
    // The newest backups up to keep stay, and besides them the newest of each day within the last
    // days days, today being the first of these.
    int keep, days;
    QStringList backups; // in any order
    QStringList kept;    // newest first
};

void PrintTo(const RetentionCase& c, std::ostream* os) {
    *os << c.name;
}

class Retention : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(Retention, KeepsTheNewestAndOneADay) {
    const RetentionCase& c = GetParam();
    // A fixed time, so that the cases do not depend on the clock. Thirty days back from 31 May,
    // that day included, begin on 2 May, which is why 1 May 23:59:59 falls out.
    const QDateTime now(QDate(2024, 5, 31), QTime(18, 0));
    EXPECT_EQ(backup::kept(c.backups, {QString(), c.keep, c.days, false}, now), c.kept);
}

// In one_a_day_besides, keep = 1 takes 31 May 12:00; the 3 days are 31, 30 and 29 May, which adds
// 30 May 17:00 and 29 May 10:00, and 28 May goes. For two backups in one second plain string order
// would be wrong: "-" sorts before ".", which would make the -2 file the older.
INSTANTIATE_TEST_SUITE_P(
    Policy, Retention,
    ::testing::Values(
        RetentionCase{"the_newest_within_keep",
                      2,
                      0,
                      {"CSBMK-20240531-100000.mdb", "CSBMK-20240531-120000.mdb", "CSBMK-20240530-100000.mdb"},
                      {"CSBMK-20240531-120000.mdb", "CSBMK-20240531-100000.mdb"}},
        RetentionCase{"one_a_day_besides",
                      1,
                      3,
                      {"CSBMK-20240531-100000.mdb", "CSBMK-20240531-120000.mdb", "CSBMK-20240530-090000.mdb",
                       "CSBMK-20240530-170000.mdb", "CSBMK-20240529-100000.mdb", "CSBMK-20240528-100000.mdb"},
                      {"CSBMK-20240531-120000.mdb", "CSBMK-20240530-170000.mdb", "CSBMK-20240529-100000.mdb"}},
        RetentionCase{"a_second_in_one_second_is_newer",
                      1,
                      0,
                      {"CSBMK-20240531-120000.mdb", "CSBMK-20240531-120000-2.mdb"},
                      {"CSBMK-20240531-120000-2.mdb"}},
        RetentionCase{"names_of_other_files_are_not_backups",
                      5,
                      30,
                      {"CSBMK.mdb", "CSBMK-2024-05-31.mdb", "CSBMK-20240531-120000.mdb.part-12", "x.mdb"},
                      {}},
        RetentionCase{"a_day_in_the_future_is_no_day_of_the_last_days",
                      0,
                      30,
                      {"CSBMK-20250101-000000.mdb", "CSBMK-20240502-000000.mdb", "CSBMK-20240501-235959.mdb"},
                      {"CSBMK-20240502-000000.mdb"}}),
    [](const ::testing::TestParamInfo<RetentionCase>& i) { return std::string(i.param.name); });

TEST_F(Backups, ARestorePutsBackWhatTheBackupHeldAfterBackingUpWhatItReplaces) {
    fill(mainDb());
    const QStringList held = contents(mainDb());
    const backup::Made taken = backup::make();
    // Work after the backup: it is what the restore replaces, and what its own backup holds.
    db::execute(mainDb(), QStringLiteral("update 学生表 set 姓名 = '改过' where 学业水平测试号 = '091203004510001'"));
    db::execute(mainDb(), QStringLiteral("delete from 顺序号"));
    const QStringList changed = contents(mainDb());
    backup::Restore r(taken.file);
    EXPECT_EQ(r.contents().rows, taken.rows);
    EXPECT_TRUE(r.contents().takenFromName);
    // The codes follow the leading 09 in the candidates' numbers: 1203 for the county, then 0045
    // for the school. The 4 candidates left by fill() share both.
    EXPECT_EQ(r.contents().counties, (backup::Counts{{"1203", 4}}));
    EXPECT_EQ(r.contents().schools, (backup::Counts{{"12030045", 4}}));
    EXPECT_EQ(contents(mainDb()), changed) << "nothing changes before run()";
    // run() returns the backup it took of the tables it was about to replace, so that file must
    // hold the changed rows, not the restored ones.
    const backup::Made before = r.run(false);
    EXPECT_EQ(contents(mainDb()), held);
    EXPECT_EQ(contents(before.file), changed);
    db::close(before.file);
    // The key goes on past the backup's last one, the deleted row's included.
    EXPECT_EQ(nextKey(), QStringLiteral("6"));
    EXPECT_EQ(inFolder(appdir::dataDir()), dataFiles({"backup"}))
        << "no prepared copy left beside the database";
}

TEST_F(Backups, AFileCopiedByHandRestoresToo) {
    XCBM_SQLITE_ONLY("the main database's own file");
    fill(mainDb());
    const QStringList held = contents(mainDb());
    // Closed first, so that the file is copied while no connection of this test has it open.
    db::closeAll();
    const QString copy = home.file(QStringLiteral("copy.mdb"));
    ASSERT_TRUE(QFile::copy(mainDb(), copy));
    db::execute(mainDb(), QStringLiteral("delete from 学生表"));
    backup::Restore r(copy);
    // copy.mdb has no date in its name, so the time cannot have come from there.
    EXPECT_FALSE(r.contents().takenFromName);
    r.run(false);
    EXPECT_EQ(contents(mainDb()), held);
}

struct Refusal {
    const char* name;
    // Writes the file to be offered at the path it is given; the test hands it a path in its own
    // home.
    std::function<void(const QString& file)> make;
    const char* says;
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

void sqliteFile(const QString& file, const QStringList& statements) {
    db::connection(file, true);
    for (const QString& s : statements)
        db::execute(file, s);
    db::close(file);
}

void backupLike(const QString& file, const QStringList& then) {
    // Starts from a complete layout, so that what the statements in then change is the only reason
    // left for a refusal.
    schema::createMainDatabase(file);
    for (const QString& s : then)
        db::execute(file, s);
    db::close(file);
}

const Refusal kRefusals[] = {
    {"a_text_file",
     [](const QString& f) {
         QFile t(f);
         t.open(QIODevice::WriteOnly);
         t.write("学业水平测试号,姓名\n");
     },
     "不是本系统的备份文件"},
    {"an_empty_file", [](const QString& f) { QFile(f).open(QIODevice::WriteOnly); }, "不是本系统的备份文件"},
    {"a_database_without_the_tables", [](const QString& f) { sqliteFile(f, {"create table t (x)"}); }, "没有“学生表”表"},
    {"a_table_short_of_a_column",
     [](const QString& f) {
         backupLike(f, {"drop table 补考表", "create table 补考表 (序号 integer primary key, 姓名 text)"});
     },
     "没有“学业水平测试副号”列"},
    {"another_programs_file", [](const QString& f) { backupLike(f, {"PRAGMA application_id=1234"}); }, "其他程序"},
    {"a_later_layout", [](const QString& f) { backupLike(f, {"PRAGMA user_version=99"}); }, "较新版本"},
    {"a_damaged_file",
     [](const QString& f) {
         backupLike(f, {});
         for (int i = 0; i < 300; ++i)
             db::execute(f, QStringLiteral("insert into 学生表 (学业水平测试号, 姓名) values ('%1', '考生')")
                                .arg(910000000000000 + i));
         // Closed before the bytes are changed underneath, or pages still cached by the connection
         // could hide the damage.
         db::close(f);
         // Garbage over the pages of the table's rows.
         QFile d(f);
         d.open(QIODevice::ReadWrite);
         const qint64 size = d.size();
         // Begins at byte 12288 and overwrites bytes 100 to 299 of each 4096-byte step. The start
         // of the file with its SQLite header stays whole, so the refusal has to come from damaged
         // contents and not from an unknown kind of file.
         for (qint64 at = 4096 * 3; at < size; at += 4096) {
             d.seek(at + 100);
             d.write(QByteArray(200, '\xa5'));
         }
     },
     "损坏"},
};

class RestoreRefusal : public ::testing::TestWithParam<Refusal> {
protected:
    TempAppDir home;
};

TEST_P(RestoreRefusal, RefusesWithoutTouchingAnything) {
    fill(appdir::mainDatabase());
    const QStringList held = contents(appdir::mainDatabase());
    const QString file = home.file(QStringLiteral("offered.mdb"));
    GetParam().make(file);
    // A DbError from the constructor or from run() will do; what counts is that nothing has
    // changed by then.
    try {
        backup::Restore r(file);
        r.run(false);
        FAIL() << "restored";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().says))) << e.message().toStdString();
    }
    EXPECT_EQ(contents(appdir::mainDatabase()), held);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("data/backup")))) << "no backup was needed";
    EXPECT_EQ(inFolder(appdir::dataDir()), dataFiles());
}

INSTANTIATE_TEST_SUITE_P(Files, RestoreRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST_F(Backups, ADamagedMainDatabaseIsNotBackedUpAsIfItWereWhole) {
    XCBM_SQLITE_ONLY("the main database's own file");
    for (int i = 0; i < 300; ++i)
        db::execute(mainDb(), QStringLiteral("insert into 学生表 (学业水平测试号, 姓名) values ('%1', '考生')")
                                  .arg(910000000000000 + i));
    // No connection of the test stays open while the file is overwritten from outside, so make()
    // cannot be served old pages from a cache.
    db::closeAll();
    {
        // The inner block closes d, which writes out its buffer, before make() reads the file.
        QFile d(mainDb());
        ASSERT_TRUE(d.open(QIODevice::ReadWrite));
        for (qint64 at = 4096 * 3; at < d.size(); at += 4096) {
            d.seek(at + 100);
            d.write(QByteArray(200, '\xa5'));
        }
    }
    try {
        backup::make();
        FAIL() << "a damaged file was backed up";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("损坏"))) << e.message().toStdString();
    }
    EXPECT_TRUE(backup::list(folder()).isEmpty());
    // A folder that was never made gives an empty list as well, so this holds whether or not
    // make() got as far as creating it.
    EXPECT_EQ(inFolder(folder()), QStringList{}) << "no part of it left";
}

TEST_F(Backups, OnTheServerARestoreWaitsForTheOtherDesksUnlessForced) {
    if (!testengine::postgres())
        GTEST_SKIP() << "the county server's connections";
    fill(mainDb());
    const backup::Made taken = backup::make();
    db::execute(mainDb(), QStringLiteral("delete from 成绩表"));
    {
        QSqlDatabase other = testengine::otherConnection(QStringLiteral("other-desk"));
        // The test's own connection to the main database is not counted, only the second one.
        EXPECT_EQ(backup::otherSessions(), 1);
        // One Restore serves both runs: after the refused run it must still be able to carry out
        // the forced one.
        backup::Restore r(taken.file);
        try {
            r.run(false);
            FAIL() << "restored under another desk";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("--force"))) << e.message().toStdString();
        }
        EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 成绩表")).toInt(), 0);
        r.run(true);
        EXPECT_EQ(db::scalar(mainDb(), QStringLiteral("select count(*) from 成绩表")).toInt(), 1);
        other.close();
    }
    // Outside the block, because other must be gone before its connection is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("other-desk"));
}

} // namespace
