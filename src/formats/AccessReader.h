#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>

// Reading tables of Access files (Jet 3, Jet 4, ACE). libmdb crashes and loops on damaged files, so
// the reading runs in the helper program xcbm-mdb, started for each call with a memory limit and a
// timeout; what it writes arrives over a pipe. A crash, a timeout or a limit of the helper, and a
// file that is no Access file, throw DbError with a clear message; the calling program goes on.
//
// A file that is one of this system's own databases (SQLite, for instance an earlier export) is read
// directly, attached to a private connection.
namespace formats {

// One cell. NULL and the empty text stay apart.
struct AccessValue {
    enum class Kind { Null, Text, Integer, Double, Bytes };
    Kind kind = Kind::Null;
    QString text;       // Kind::Text (memo included)
    qint64 integer = 0; // Kind::Integer: booleans, bytes, integers, counters
    double real = 0;    // Kind::Double: single, double, currency, date (Access day number)
    QByteArray bytes;   // Kind::Bytes: OLE objects and binary columns; a "Package" photo is its JPEG

    bool isNull() const { return kind == Kind::Null; }
    // Null variant, QString, qlonglong, double or QByteArray.
    QVariant toVariant() const;
    // The text a report or a text column takes: NULL gives the empty text.
    QString toText() const;
};

using AccessRow = QList<AccessValue>;

struct AccessTable {
    QStringList columns;
    QList<AccessRow> rows;
    // Columns of the table the reading left out because it cannot read them (a calculated column,
    // a type it does not know): the name and why, in the operator's words. Only when all columns
    // are read; a column asked for by name is refused instead.
    QList<std::pair<QString, QString>> leftOut;
    // Index of a column by name, or -1.
    int column(const QString& name) const { return static_cast<int>(columns.indexOf(name)); }
};

struct AccessLimits {
    qint64 memoryBytes = 1024LL * 1024 * 1024; // address space of the helper
    int timeoutMs = 30000;                     // the longest wait for the helper's next frame
    qint64 totalMs = 3600000;                  // the whole read
    qint64 valueBytes = 64LL * 1024 * 1024;    // one memo or OLE value
};

// The user tables of the file, in catalogue order.
QStringList listAccessTables(const QString& file, const AccessLimits& limits = {});

// Reads a whole table. columns, when given, selects and orders the columns (by name); a named
// column that the table lacks throws DbError naming it.
AccessTable readAccessTable(const QString& file, const QString& table, const QStringList& columns = {},
                            const AccessLimits& limits = {});

// Streams a table: onColumns once with the column names, then onRow per row in file order.
// onRow returns false to stop early (the helper is ended; nothing is thrown). onLeftOut, when
// given, hears of each column left out (see AccessTable::leftOut) before onColumns.
void readAccessRows(const QString& file, const QString& table, const QStringList& columns,
                    const std::function<void(const QStringList&)>& onColumns,
                    const std::function<bool(const AccessRow&)>& onRow, const AccessLimits& limits = {},
                    const std::function<void(const QString& column, const QString& why)>& onLeftOut = {});

// Where the helper program lies: beside the running executable, else XCBM_MDB_HELPER, else the
// build tree's copy. setAccessHelper overrides all three (tests).
QString accessHelper();
void setAccessHelper(const QString& path);

} // namespace formats
