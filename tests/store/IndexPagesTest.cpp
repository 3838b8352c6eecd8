#include "store/IndexPages.h"
#include "TestEngine.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

const char* const kIndex = "CREATE INDEX i ON t(x)";

class IndexPages : public ::testing::Test {
protected:
    void SetUp() override {
        XCBM_SQLITE_ONLY("the engine's file");
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("t.db").toStdString();
    }
    void TearDown() override { close(); }

    sqlite3* open(const std::function<void(sqlite3*)>& before = {}) {
        close();
        EXPECT_EQ(sqlite3_open(m_path.c_str(), &m_h), SQLITE_OK);
        if (before)
            before(m_h);
        return m_h;
    }
    void close() {
        sqlite3_close(m_h);
        m_h = nullptr;
    }
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(m_h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // Rows of t whose x is each text's bytes as they are (a null QByteArray for null).
    void insert(const std::vector<QByteArray>& values) {
        exec("begin");
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_h, "insert into t(x) values (?1)", -1, &s, nullptr), SQLITE_OK);
        for (const QByteArray& v : values) {
            if (v.isNull())
                sqlite3_bind_null(s, 1);
            else
                sqlite3_bind_text(s, 1, v.constData(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        exec("commit");
    }
    // What the engine gives grouping by substr(x, 1, 10).
    db::pages::KeyCounts grouped() {
        db::pages::KeyCounts out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_h, "select substr(x,1,10), count(*) from t group by 1 order by 1", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (sqlite3_column_type(s, 0) == SQLITE_NULL) {
                out.nulls = sqlite3_column_int64(s, 1);
                continue;
            }
            const auto* text = static_cast<const char*>(sqlite3_column_blob(s, 0));
            out.keys.emplace_back(QByteArray(text ? text : "", sqlite3_column_bytes(s, 0)), sqlite3_column_int64(s, 1));
        }
        sqlite3_finalize(s);
        return out;
    }
    std::optional<db::pages::KeyCounts> counted(const char* sql = kIndex) {
        return db::pages::countKeys(m_h, "i", sql, db::pages::firstTenCharacters);
    }
    // Counted inside a read transaction of its own, as the summary does.
    std::optional<db::pages::KeyCounts> countedInARead(const char* sql = kIndex) {
        exec("begin");
        auto counts = counted(sql);
        exec("commit");
        return counts;
    }

    QTemporaryDir m_dir;
    std::string m_path;
    sqlite3* m_h = nullptr;
};

// Numbers made to sit on the edges: a few hundred keys with long runs, keys shorter than ten
// characters beside longer ones, a lead byte or a four-byte character in tenth place with texts
// carrying more continuation bytes between, zero bytes, 0xFF, stray continuation bytes, nulls.
std::vector<QByteArray> awkwardNumbers(int n, unsigned seed) {
    const std::vector<QByteArray> pieces{"0", "1", "2", "9", "中", "\xE4", "\x80", QByteArray("\0", 1), "\xFF",
                                         "\xF0\x9F\x98\x80", "\xC0"};
    std::mt19937 random(seed);
    const auto pick = [&](int k) { return static_cast<int>(random() % static_cast<unsigned>(k)); };
    std::vector<QByteArray> keys;
    for (int i = 0; i < 40; ++i) {
        QByteArray k = QByteArray::number(2412010000 + i % 13 * 7);
        if (i % 5 == 0)
            k.chop(1), k += pieces[static_cast<std::size_t>(4 + pick(7))];
        if (i % 11 == 0)
            k.chop(3);
        keys.push_back(k);
    }
    std::vector<QByteArray> out;
    for (int i = 0; i < n; ++i) {
        const int kind = pick(10);
        if (kind == 0) {
            out.emplace_back();
            continue;
        }
        QByteArray v = kind < 8 ? keys[static_cast<std::size_t>(pick(40))] : QByteArray("");
        for (int tail = pick(kind < 8 ? 6 : 15); tail > 0; --tail)
            v += pieces[static_cast<std::size_t>(kind < 7 ? pick(4) : pick(static_cast<int>(pieces.size())))];
        out.push_back(v);
    }
    return out;
}

// The counts from the pages are the engine's grouping, on trees of every depth and page shape:
// small and large pages, bytes reserved at the end of each page, an index built over rows in order
// and one grown by inserts (split pages), half-empty pages after deletes.
TEST_F(IndexPages, CountsAsTheEngineGroups) {
    struct Shape {
        int pageSize, reserved;
        bool indexFirst;
    };
    for (const Shape& shape : {Shape{512, 0, true}, Shape{512, 0, false}, Shape{1024, 37, true},
                               Shape{4096, 0, true}, Shape{65536, 0, false}}) {
        SCOPED_TRACE(testing::Message() << shape.pageSize << " " << shape.reserved << " " << shape.indexFirst);
        QFile::remove(QString::fromStdString(m_path));
        open([&](sqlite3* h) {
            int reserved = shape.reserved;
            sqlite3_file_control(h, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved);
        });
        exec(("pragma page_size=" + std::to_string(shape.pageSize)).c_str());
        exec("create table t(x)");
        if (shape.indexFirst)
            exec(kIndex);
        insert(awkwardNumbers(shape.pageSize == 65536 ? 30000 : 6000, static_cast<unsigned>(shape.pageSize)));
        if (!shape.indexFirst)
            exec(kIndex);
        exec("delete from t where rowid % 7 = 3");
        const auto counts = countedInARead();
        ASSERT_TRUE(counts);
        const db::pages::KeyCounts expected = grouped();
        EXPECT_EQ(counts->nulls, expected.nulls);
        EXPECT_EQ(counts->keys, expected.keys);
    }
    // An empty index is one empty leaf.
    exec("delete from t");
    const auto counts = countedInARead();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->nulls, 0);
    EXPECT_TRUE(counts->keys.empty());
}

// Whenever the pages might not give what the engine gives, nothing is counted and the caller asks
// the engine.
TEST_F(IndexPages, LeavesToTheEngineWhatThePagesCannotTell) {
    struct Case {
        const char* name;
        const char* setUp;     // run on a new file before the rows and the index
        const char* index;     // the index made
        const char* expected;  // the definition the caller names
        const char* extraRow;  // a row of its own, or null
        bool read = true;      // counted in a read transaction
        const char* inRead = nullptr; // run inside that transaction first
    };
    const Case cases[] = {
        {"another definition", "", kIndex, "CREATE INDEX i ON t(x, rowid)", nullptr},
        {"descending", "", "CREATE INDEX i ON t(x desc)", "CREATE INDEX i ON t(x desc)", nullptr},
        {"by another collation", "", "CREATE INDEX i ON t(x collate nocase)", "CREATE INDEX i ON t(x collate nocase)",
         nullptr},
        {"a number among the texts", "", kIndex, kIndex, "insert into t values (241201000110001)"},
        {"a blob among the texts", "", kIndex, kIndex, "insert into t values (x'3234')"},
        {"a text on an overflow page", "", kIndex, kIndex, "insert into t values (printf('%.3000c', '2'))"},
        {"a write-ahead log", "pragma journal_mode=wal", kIndex, kIndex, nullptr},
        {"texts kept in UTF-16", "pragma encoding='UTF-16le'", kIndex, kIndex, nullptr},
        {"outside a transaction", "", kIndex, kIndex, nullptr, false},
        {"a transaction that has written", "", kIndex, kIndex, nullptr, true, "insert into t values ('2412')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromStdString(m_path));
        open();
        exec(c.setUp);
        exec("create table t(x)");
        exec(c.index);
        insert(awkwardNumbers(2000, 7));
        if (c.extraRow)
            exec(c.extraRow);
        if (c.read)
            exec("begin");
        if (c.inRead)
            exec(c.inRead);
        EXPECT_FALSE(counted(c.expected));
        if (c.read)
            exec("rollback");
    }
    // No such index.
    EXPECT_FALSE(db::pages::countKeys(m_h, "nope", kIndex, db::pages::firstTenCharacters));
}

// The pages are read through the connection's own file: its lock holds, so another desk's save
// waits until the count's read is over.
TEST_F(IndexPages, TheReadKeepsTheConnectionsLock) {
    open();
    exec("create table t(x)");
    exec(kIndex);
    insert(awkwardNumbers(500, 3));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &other), SQLITE_OK);
    exec("begin");
    ASSERT_TRUE(counted());
    ASSERT_EQ(sqlite3_exec(other, "begin immediate; insert into t values ('2412010001'); ", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "commit", nullptr, nullptr, nullptr), SQLITE_BUSY);
    exec("commit");
    EXPECT_EQ(sqlite3_exec(other, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
}

// A file whose index pages were damaged (another program's fault, a failing disk) is counted or
// left to the engine, never read outside its pages, and a child pointing back up ends the walk.
TEST_F(IndexPages, DamagedPagesAreNeverReadPast) {
    open();
    exec("pragma page_size=512");
    exec("create table t(x)");
    exec(kIndex);
    insert(awkwardNumbers(3000, 11));
    std::vector<int> pages;
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_h, "select pageno from dbstat where name = 'i' order by pageno", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            pages.push_back(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
    }
    ASSERT_GT(pages.size(), 20U);
    close();
    QFile f(QString::fromStdString(m_path));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    std::mt19937 random(5);
    int declined = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray damaged = whole;
        for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) {
            const int page = pages[random() % pages.size()];
            const auto at = static_cast<qsizetype>((page - 1) * 512 + static_cast<int>(random() % 512));
            damaged[at] = static_cast<char>(random() % 4 == 0 ? 0xFF : random());
        }
        f.seek(0);
        f.write(damaged);
        f.flush();
        open();
        exec("begin");
        if (!counted())
            ++declined;
        exec("commit");
        close();
    }
    EXPECT_GT(declined, 0);
    // The root's first child is the root itself.
    QByteArray loop = whole;
    open();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(m_h, "select rootpage from sqlite_schema where name = 'i'", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const int root = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    close();
    const qsizetype page = static_cast<qsizetype>(root - 1) * 512;
    ASSERT_EQ(static_cast<unsigned char>(loop[page]), 0x02);
    const qsizetype cell = (static_cast<unsigned char>(loop[page + 12]) << 8) | static_cast<unsigned char>(loop[page + 13]);
    for (int i = 0; i < 4; ++i)
        loop[page + cell + i] = static_cast<char>((root >> (24 - 8 * i)) & 0xFF);
    f.seek(0);
    f.write(loop);
    f.close();
    open();
    exec("begin");
    EXPECT_FALSE(counted());
    exec("commit");
}

} // namespace
