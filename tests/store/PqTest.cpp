/*
 * Tests the direct PostgreSQL paths: rewriting named placeholders into numbered ones, bulk loading
 * through CopyIn and reading row by row through Rows. Each fixture test gets a fresh database with
 * a small table t, whose limits on v provoke refusals. Several tests break off or fail an
 * operation and then run an ordinary statement, since the connection must stay usable afterwards.
 */
#include "store/pg/Pq.h"
#include "base/AppDir.h"
#include "base/DbError.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/Schema.h"

#include "TestEngine.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(PqPlaceholders, NumberedInOrderOfFirstUseOutsideLiteralsAndCasts) {
    QStringList names;
    // The names come back in the order of their numbers, so names[0] is the value for $1. The
    // second :a reuses $1 instead of taking $3.
    EXPECT_EQ(
        db::dialect::numbered("select ':a', \":b\" from t where x=:a and y::text=:b or z=:a", names).toStdString(),
        "select ':a', \":b\" from t where x=$1 and y::text=$2 or z=$1");
    EXPECT_EQ(names, (QStringList{":a", ":b"}));
}

// The fast paths on a database of the test cluster (skipped where tools/test.sh started none).
class PqTest : public ::testing::Test {
protected:
    // When the test is skipped here m_database stays empty, which tells TearDown that there is
    // nothing to drop. The settings must name the new database before ensureAppDir opens a
    // connection.
    void SetUp() override {
        if (!testengine::missingCluster().isEmpty())
            GTEST_SKIP() << testengine::missingCluster().toStdString();
        m_database = testengine::createDatabase();
        appdir::setRoot(m_dir.path());
        testengine::pointAppDirAt(appdir::settingsFile(), m_database);
        schema::ensureAppDir();
        db::execute(p(), "create table t (k integer primary key, v varchar(4) check (v <> 'bad'), n text)");
    }
    void TearDown() override {
        // PostgreSQL does not drop a database while sessions are connected to it.
        db::closeAll();
        if (!m_database.isEmpty())
            testengine::dropDatabase(m_database);
    }
    static QString p() { return appdir::mainDatabase(); }
    QTemporaryDir m_dir;
    QString m_database;
};

TEST_F(PqTest, CopyTakesEveryCharacterAndNullAsTheyAre) {
    db::pq::CopyIn copy(p(), "t", {"k", "v", "n"});
    // Tab, newline, backslash and carriage return have a meaning of their own in COPY's text
    // format and must be escaped on the way.
    const QStringList odd{"a\tb", "c\nd", "e\\f", "g\rh", "", "甲乙丙丁"};
    for (int i = 0; i < odd.size(); ++i)
        copy.row({QString::number(i), odd[i].left(4), i == 4 ? QString() : odd[i]});
    EXPECT_EQ(copy.finish(), odd.size());
    db::pq::Rows rows(p(), "select k, v, n from t where k >= :from order by k", {{":from", 0}});
    int i = 0;
    while (rows.next()) {
        EXPECT_EQ(rows.integer(0), i);
        EXPECT_EQ(rows.string(1), odd[i].left(4));
        EXPECT_EQ(rows.isNull(2), i == 4);
        if (i != 4) {
            EXPECT_EQ(rows.string(2), odd[i]);
        }
        ++i;
    }
    EXPECT_EQ(i, odd.size());
}

TEST_F(PqTest, ARefusedCopyKeepsNothingAndTheConnectionGoesOn) {
    QSqlDatabase d = db::connection(p());
    // "bad" breaks the check constraint and "toolong", with 7 characters, the width of 4. The good
    // row before it must vanish as well.
    for (const char* bad : {"bad", "toolong"}) {
        ASSERT_TRUE(d.transaction());
        try {
            db::pq::CopyIn copy(p(), "t", {"k", "v"});
            copy.row({"1", "ok"});
            copy.row({"2", QString::fromUtf8(bad)});
            copy.finish();
            ADD_FAILURE() << bad << " was copied";
        } catch (const DbError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
        // After an error PostgreSQL refuses every statement of the transaction until it is rolled
        // back, so the count below needs this first.
        d.rollback();
        EXPECT_EQ(db::scalar(p(), "select count(*) from t").toInt(), 0);
    }
    // A copy abandoned part-way (an exception in the reader) keeps nothing either.
    try {
        db::pq::CopyIn copy(p(), "t", {"k", "v"});
        copy.row({"1", "ok"});
        // Leaves the block without finish, so the destructor alone has to call off the copy.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(db::scalar(p(), "select count(*) from t").toInt(), 0);
}

TEST_F(PqTest, RowsLeftPartWayLeaveTheConnectionUsable) {
    // Enough rows that many are still unread when the reader is destroyed after the first.
    db::execute(p(), "insert into t (k, v) select g, 'x' from generate_series(1, 50000) g");
    {
        db::pq::Rows rows(p(), "select k from t order by k");
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.integer(0), 1);
    }
    EXPECT_EQ(db::scalar(p(), "select count(*) from t").toInt(), 50000);
    // Rows 1 and 2 compute, and k=3 divides by zero. Construction and reading both stand inside
    // the block, so the error may surface at either point.
    EXPECT_THROW(
        {
            db::pq::Rows rows(p(), "select 1/(k-3) from t order by k");
            while (rows.next()) {
            }
        },
        DbError);
    EXPECT_EQ(db::scalar(p(), "select count(*) from t where v=:v", {{":v", "x"}}).toInt(), 50000);
}

} // namespace
