#include "makeup/media/ScoreImport.h"
#include "HostileSqlite.h"
#include "JetPatch.h"
#include "QtPrinters.h"
#include "TempAppDir.h"
#include "base/DbError.h"
#include "formats/AccessReader.h"
#include "formats/Texts.h"
#include "makeup/Texts.h"
#include "store/Db.h"

#include <QFile>
#include <QSqlQuery>

namespace {

const QString kJetScores = QStringLiteral(XCBM_TEST_DATA "/access/scores_jet4.mdb");

class ScoreImportTest : public AppDirTest {
protected:
    // A database file of this system holding a score file's 学生表 with the given columns.
    QString ownFile(const QString& name, const QString& columns, const QStringList& inserts) {
        const QString path = home.file(name);
        db::connection(path, true);
        db::execute(path, QStringLiteral("CREATE TABLE 学生表 (%1)").arg(columns));
        for (const QString& v : inserts)
            db::execute(path, QStringLiteral("INSERT INTO 学生表 VALUES (%1)").arg(v));
        // The connection is closed before the path is handed out, so the import does not meet a
        // file that the test itself still holds open.
        db::close(path);
        return path;
    }
    // A null grade is written as NULL so that it can be told from an empty text, and the rows are
    // sorted because a query without an order promises none.
    QStringList scoreRows() {
        QSqlQuery q = db::run(mainDb(), "SELECT 学业水平测试副号, 姓名, 语文等第, 技术等第 FROM 成绩表 ORDER BY "
                                        "学业水平测试副号");
        QStringList rows;
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(),
                                q.value(2).isNull() ? "NULL" : q.value(2).toString(),
                                q.value(3).isNull() ? "NULL" : q.value(3).toString()}
                        .join('|');
        return rows;
    }
    // Gives the message of the DbError, or an empty string when the import went through. Comparing
    // it with a message therefore also proves that the import threw; an exception of another type
    // would fail the test.
    QString refusal(const QString& path) {
        try {
            scores::import(mainDb(), path);
        } catch (const DbError& e) {
            return e.message();
        }
        return {};
    }
};

} // namespace

TEST_F(ScoreImportTest, AppendsAnOwnFileColumnByName) {
    // Columns in another order and another letter case than 成绩表's.
    const QString file = ownFile("it's scores.db", "技术等第 TEXT, 姓名 TEXT, 学业水平测试副号 TEXT, 语文等第 TEXT",
                                 {"'D', '甲', '09120300450001', 'A'", "NULL, '乙', '09120300450002', NULL"});
    // The apostrophe in the file name would end a quoted SQL text too early if the path went into
    // a statement unescaped.
    EXPECT_EQ(scores::kindOf(file), scores::FileKind::Sqlite);
    EXPECT_FALSE(scores::hasRows(mainDb()));
    EXPECT_EQ(scores::import(mainDb(), file), 2);
    // The values land under the right names although the file lists 技术等第 first: 'D' is the last
    // field here, 'A' the one before it.
    EXPECT_EQ(scoreRows(), (QStringList{"09120300450001|甲|A|D", "09120300450002|乙|NULL|NULL"}));
    EXPECT_TRUE(scores::hasRows(mainDb()));
    scores::clear(mainDb());
    EXPECT_FALSE(scores::hasRows(mainDb()));
    // The file is no longer attached: a second import attaches it again.
    EXPECT_EQ(scores::import(mainDb(), file), 2);
}

TEST_F(ScoreImportTest, ReadsAJetScoreFile) {
    ASSERT_EQ(scores::kindOf(kJetScores), scores::FileKind::Jet);
    EXPECT_EQ(scores::import(mainDb(), kJetScores), 5);
    // Grades come over letter for letter: 乙's d stays lower case, and 丁's missing grade stays
    // null.
    EXPECT_EQ(scoreRows(), (QStringList{"09120300450001|甲|D|D", "09120300450002|乙|d|A", "09120300450003|丙|A|A",
                                        "09120300450004|丁|NULL|D", "09120300450005|戊|B|B"}));
}

// A grade column the reader cannot give would arrive as NULLs and the make-up table would miss its
// D grades: the file is refused by that column, and 成绩表 stays empty. A column of a type it does
// not know, patched into the Jet fixture, and a calculated column (Access 2010), as the helper
// tells of one.
TEST_F(ScoreImportTest, AColumnTheReaderCannotGiveRefusesTheFile) {
    const QString patched = home.file("patched.mdb");
    ASSERT_TRUE(jetpatch::copyWithColumnType(kJetScores, patched, QStringLiteral("技术等第"), 0x47));
    EXPECT_EQ(refusal(patched), formats::texts::accessColumnUnreadable(patched, QStringLiteral("学生表"),
                                                                       QStringLiteral("技术等第"),
                                                                       formats::texts::unknownColumnType(0x47)));
    EXPECT_FALSE(scores::hasRows(mainDb()));

    // The helper's frames for a 学生表 whose 技术等第 is calculated, then one row without it.
    auto frame = [](char type, const QByteArray& payload) {
        QByteArray f(1, type);
        for (int i = 0; i < 4; ++i)
            f += char((payload.size() >> (8 * i)) & 0xFF);
        return f + payload;
    };
    auto counted = [](const QByteArray& b) {
        QByteArray f;
        for (int i = 0; i < 4; ++i)
            f += char((b.size() >> (8 * i)) & 0xFF);
        return f + b;
    };
    const QByteArray tables = frame('T', "学生表") + frame('Z', {});
    const QByteArray rows = frame('U', QByteArray("技术等第") + '\0' + "calculated") +
                            frame('C', counted("学业水平测试副号") + counted("语文等第")) +
                            frame('R', QByteArray("\x02\0\0\0", 4) + '\x01' + counted("09120300450001") + '\x01' +
                                           counted("D")) +
                            frame('Z', {});
    auto save = [&](const QString& name, const QByteArray& bytes) {
        QFile f(home.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString helper = save("helper", "#!/bin/sh\nif [ \"$1\" = tables ]; then exec cat '" +
                                              save("tables.bin", tables).toUtf8() + "'; fi\nexec cat '" +
                                              save("rows.bin", rows).toUtf8() + "'\n");
    QFile(helper).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    formats::setAccessHelper(helper);
    const QString calculated = refusal(kJetScores);
    formats::setAccessHelper({});
    EXPECT_EQ(calculated, formats::texts::accessColumnUnreadable(kJetScores, QStringLiteral("学生表"),
                                                                 QStringLiteral("技术等第"),
                                                                 formats::texts::kCalculatedColumn));
    EXPECT_FALSE(scores::hasRows(mainDb()));
    EXPECT_EQ(scores::import(mainDb(), kJetScores), 5);
}

TEST_F(ScoreImportTest, AColumnThatTheScoreTableLacksRefusesTheFile) {
    const QString file = ownFile("extra.db", "学业水平测试副号 TEXT, 出生日期 TEXT", {"'09120300450001', '2008'"});
    // The first column is known, but one unknown column is enough to refuse the file, and the
    // message names it.
    EXPECT_EQ(refusal(file), makeup::unknownColumn("出生日期"));
    EXPECT_FALSE(scores::hasRows(mainDb()));
}

TEST_F(ScoreImportTest, AValueTooLongImportsNoRowAtAll) {
    const QString file = ownFile("long.db", "学业水平测试副号 TEXT, 姓名 TEXT",
                                 {"'09120300450001', '甲'", "'09120300450002', '一二三四五六七八九十十一'"});
    // Said as an import says it: the source is to be mended, there is nothing to save.
    EXPECT_EQ(refusal(file),
              makeup::scoreRowRefused(2, QStringLiteral("姓名超过10个字，请在源文件中修改后重新导入。")));
    // The first row was valid on its own, but it does not stay behind either.
    EXPECT_FALSE(scores::hasRows(mainDb()));
}

// A character U+0000 inside a text is refused on either engine, naming the record and the column.
TEST_F(ScoreImportTest, AZeroCharacterImportsNoRowAtAllAndNamesTheColumn) {
    const QString file = ownFile("zero.db", "学业水平测试副号 TEXT, 姓名 TEXT",
                                 {"'09120300450001', '甲'", "'09120300450002', '乙' || char(0) || '丙'"});
    EXPECT_EQ(refusal(file), makeup::scoreRowRefused(2, makeup::zeroCharacter(QStringLiteral("姓名"))));
    EXPECT_FALSE(scores::hasRows(mainDb()));
}

TEST_F(ScoreImportTest, FilesThatHoldNoScores) {
    EXPECT_EQ(refusal(home.file("none.mdb")), makeup::scoreFileMissing(home.file("none.mdb")));
    // A folder, a device or a pipe is there but holds no scores: it is not said to be missing.
    EXPECT_EQ(refusal(home.path()), makeup::unreadableScoreFile(home.path(), QStringLiteral("是文件夹，不是文件")));
    EXPECT_EQ(refusal("/dev/zero"), makeup::unreadableScoreFile("/dev/zero", QStringLiteral("是设备，不是普通文件")));
    QFile text(home.file("notes.mdb"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Standard Jet DB, or so it says");
    text.close();
    EXPECT_EQ(refusal(text.fileName()), makeup::notADatabase(text.fileName()));
    const QString other = ownFile("other.db", "a TEXT", {});
    db::execute(other, "ALTER TABLE 学生表 RENAME TO 班级表");
    db::close(other);
    EXPECT_EQ(refusal(other), makeup::noStudentTable(other));
    // A Jet file without 学生表.
    const QString jet = QStringLiteral(XCBM_TEST_DATA "/access/students_jet4_v2000.mdb");
    EXPECT_FALSE(refusal(jet).isEmpty());
    EXPECT_FALSE(scores::hasRows(mainDb()));
}

namespace {

// A score file whose 学生表 is no table, or reads past the limits, is refused; 成绩表 stays as it
// was and the file is not changed.
class HostileScoreFiles : public ScoreImportTest, public ::testing::WithParamInterface<hostilesqlite::Case> {};

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST_P(HostileScoreFiles, AreRefusedAndLeaveTheScoreTableAsItWas) {
    // A row held beforehand makes both kinds of damage visible: a row lost and a row added.
    db::execute(mainDb(), "INSERT INTO 成绩表 (学业水平测试副号, 姓名) VALUES ('24370100200001', '甲')");
    const QString source = home.file(QStringLiteral("hostile.mdb"));
    hostilesqlite::make(GetParam(), source, true);
    // Taken after the file is made and before the import, so a difference at the end can only come
    // from the import.
    const QByteArray before = bytesOf(source);
    const QString error = refusal(source);
    // Cases marked scoreList are refused for having no 学生表; the others bring the piece of text
    // that their own message must contain.
    EXPECT_TRUE(error.contains(GetParam().scoreList ? QStringLiteral("没有学生表") : GetParam().fragment))
        << error.toStdString();
    EXPECT_EQ(scoreRows(), QStringList{QStringLiteral("24370100200001|甲|NULL|NULL")});
    if (!testengine::postgres()) {
        EXPECT_EQ(db::scalar(mainDb(), "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        EXPECT_FALSE(QFile::exists(mainDb() + "-journal"));
    }
    EXPECT_EQ(bytesOf(source), before);
}

// The case's name becomes part of the test's name, so it must be unique and made of characters
// that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Files, HostileScoreFiles, ::testing::ValuesIn(hostilesqlite::kCases),
                         [](const ::testing::TestParamInfo<hostilesqlite::Case>& i) { return i.param.name; });

} // namespace
