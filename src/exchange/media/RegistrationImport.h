#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace db::pq {
class CopyIn;
}

// The registration import from a dBase table and from an Excel workbook (.xls or .xlsx) into
// 学生表 of the main database. The import window and the import verb both call these; each gives
// its own sink for what the import reports while it runs.
namespace exchange {

// What an import reports while it runs. Every member may be left empty.
struct ImportSink {
    // One finding for the message list (Memo1), as the import writes it.
    std::function<void(const QString& line)> memoLine;
    // The progress line (Label2): "学业水平测试报名数据共N行，正在导入第r行！".
    std::function<void(const QString& text)> progressText;
    // After every row: rows done of the total (sheet rows without the header, or dBase records).
    // Returning false cancels the import between rows: the Excel import keeps the rows imported
    // so far, the dBase and Access imports keep none.
    // A window lets pending events through here.
    std::function<bool(qint64 done, qint64 total)> progress;
};

struct ImportOutcome {
    qint64 inserted = 0; // rows written into 学生表
    qint64 rejected = 0; // rows left out: failed a check or already there (their lines went to memoLine)
    bool cancelled = false;
    // The text of the closing message box: "数据导入完成！", or on cancel the notice that says
    // how many rows were kept.
    QString finalMessage;
};

// Appends the records of a dBase III/IV/5 table to 学生表 (the nine columns 学业水平测试号,
// 学业水平测试副号, 姓名, 身份证号, 籍贯, 家庭住址, 联系电话, 中考成绩, 班级), creating 学生表 only
// when the database has none. Deleted records are skipped; a record whose TestNumber 学生表 holds
// already (an earlier record of the file included) is left out with a line, as the Excel import
// leaves out its row, so a table imported twice gives its rows once.
//
// Errors throw DbError with a message for the operator: a path that names no file, a path with
// no folder part, a file that is not a sound dBase table, a missing source field, an engine
// error. All or nothing: an error at a record (its place and TestNumber named) or a cancel leaves
// 学生表 as it was. A blank 班级 is NULL; "3.00" and " 3" are class 3.
// The reason an engine message gives, in an import's words (a length says to mend the source).
QString importReason(const QString& engineMessage);

ImportOutcome importDbf(const QString& mainDatabase, const QString& dbfPath, const ImportSink& sink = {});

// The row-by-row Excel import with its checks, duplicate lookup, 18-character cut and memo
// lines. The workbook kind (BIFF8 .xls or .xlsx) is told by the file's first bytes, not its name;
// the first worksheet is read, row 1 being the header. Each cell is read as its displayed text.
//
// In the code columns (TestNumber, IdNumber, telephone) a number cell is read as its displayed text
// too (a format's leading zeros and groups included), except that a whole number of at most 15
// digits shown in exponent form is read as its digits; an IdNumber held as a larger number (its
// last digits lost), a telephone longer than its column and a formula never calculated skip the
// row with a line.
//
// Errors throw DbError: a path that names no file, an encrypted, damaged or non-BIFF8 workbook
// (refused before any row is imported), a class that is no whole number, an engine error; the
// message names the row and its TestNumber. An error at a row keeps (commits) the rows inserted
// before it, and the memo lines already given stay; "数据导入完成！" is then not the outcome. On
// the county server the same, except that a connection lost part-way keeps nothing and says so.
//
// The sheet is read and its rows checked on a thread of the import's own, a few hundred rows ahead
// of the writing; the sink is called on the caller's thread only, and the thread has ended when
// the call returns or throws.
ImportOutcome importExcel(const QString& mainDatabase, const QString& workbookPath, const ImportSink& sink = {});

// ---- The imports on the county server (setup.ini [DATABASE] engine=postgresql)


// Rows for COPY … FROM STDIN, a chunk at a time: each row goes to the server as it is added (the
// server checks it while the next ones are read), and the chunk is kept so that a row the server
// refuses is found by the line it names. With keepBefore the rows before a refused one stay written
// (a savepoint around the chunk); else the caller ends the transaction.
class ServerCopy {
public:
    static constexpr qsizetype kTaken = -1;  // the server took every row
    static constexpr qsizetype kFailed = -2; // no row named: the copy failed as a whole (error says why)
    ServerCopy(const QString& path, const QString& table, const QStringList& columns, bool keepBefore);
    ~ServerCopy();
    ServerCopy(const ServerCopy&) = delete;
    ServerCopy& operator=(const ServerCopy&) = delete;
    void add(QStringList fields);
    qsizetype size() const { return qsizetype(m_rows.size()); }
    // Ends the chunk's copy. On a refused row returns its 0-based index in the chunk and the
    // server's message in error. The chunk is empty afterwards.
    qsizetype send(QString& error);

private:
    void replay(size_t count);
    QString m_path, m_table;
    QStringList m_columns;
    bool m_keepBefore;
    std::vector<QStringList> m_rows;
    std::unique_ptr<db::pq::CopyIn> m_in;
    QString m_failure; // the connection failed while the chunk was sent
};

// Rows a chunk holds before it goes to the server.
inline constexpr qsizetype kServerChunk = 16384;

} // namespace exchange
