#pragma once

#include "base/DbError.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

namespace store {

// A statement prepared once and run many times with other values, its rows read one at a time, on
// the engine that holds the database: the file through SQLite's C interface, the AppDir's main and
// region databases on the county server through libpq (single-row mode) while setup.ini names it.
// The text is written for SQLite; placeholders are ASCII :names. Nothing is held between two runs
// but the prepared statement: reset() (or the next run, or the end of the rows) ends a run, so no
// read stays open between two user actions. Failures throw DbError with the engine's kind.
class Statement {
public:
    Statement(const QString& path, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Values for the next run: a null QVariant (or a null QString) is NULL, a whole number binds as
    // an integer, anything else as its text. Binding ends the run under way.
    Statement& bind(const char* name, const QVariant& value);
    // Text given in UTF-8, bound as it is (no check that it is valid).
    Statement& bindUtf8(const char* name, const QByteArray& utf8);

    // Runs the statement with the values bound (the first call after bind() or reset()) and steps
    // to its next row: false once there is none (the run is then ended).
    bool next();
    // Runs a statement that gives no rows; the rows it changed.
    qint64 exec();
    // Ends the run under way; the values stay bound.
    void reset();

    int columns() const;
    bool isNull(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const; // null for NULL
    // The column's text as the engine holds it, unchanged (valid until the next step).
    QByteArray bytes(int column) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

// One read for the whole job: the statements of a job agree with each other even while another
// desk saves (a read transaction on the file; on the server a REPEATABLE READ transaction). Left
// alone, and a no-op, when the connection is already in a transaction.
class ReadTogether {
public:
    explicit ReadTogether(const QString& path);
    ~ReadTogether();
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

private:
    QString m_path;
    bool m_own = false;
};

} // namespace store
