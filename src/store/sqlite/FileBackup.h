#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// The file engine's part of backups: whole database files copied with the engine's online backup
// API and put in place by one rename.
namespace backup::file {

using Counts = QList<QPair<QString, qint64>>;

enum class Check { Quick, Full };

// Copies the database file source into the new file part (which must not exist) in one read
// transaction of source: while the pages are copied, a second connection in the same snapshot
// checks them (quick_check, or integrity_check for Full), and the copy's rows of each table named
// are counted against the snapshot's. The copy gets the marks of a backup in its header and is
// synced. Throws DbError (a damaged source, a full disk, a table missing); part may be left behind
// for the caller to remove.
Counts copy(const QString& source, const QString& part, const QStringList& tables, Check check);

// Puts the file ready (a verified copy beside mainDb, on the same disk) in place of mainDb in one
// rename. Until then no other program writes mainDb (its writers wait on a reserved lock), so that
// beforeReplacing(), which backs up what is replaced, copies the very state that goes; a program
// that still holds the old file open is refused a write to it afterwards by the engine. Throws
// DbError; mainDb is then as it was.
void replace(const QString& mainDb, const QString& ready, const std::function<void()>& beforeReplacing);

// What a backup file holds, read without changing it. Throws DbError when it is no database file,
// lacks a table or a column of the layout, has a later layout than this program's, or (checked set)
// fails the engine's quick_check.
struct Holding {
    int applicationId = 0;
    int layout = 0;
    Counts rows;
    Counts counties;
    Counts schools;
};
Holding read(const QString& file, const QStringList& tables, const QList<QStringList>& columns, int applicationId,
             int newestLayout, bool checked);

} // namespace backup::file
