#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// The county server's part of backups: its tables copied into a database file of the main
// database's layout, and such a file's rows put back, each in one transaction of the server.
namespace backup::server {

using Counts = QList<QPair<QString, qint64>>;

// Copies the tables into the new file part (which must not exist): one repeatable-read, read-only
// transaction (or the transaction the connection has open, when inTransaction), each table in key
// order, then the layout's indexes and the sequences' positions. The file is checked (quick_check,
// or integrity_check for fullCheck), its rows counted against the server's in the same snapshot, marked
// as a backup and synced. Throws DbError; part may be left for the caller to remove.
Counts copy(const QString& part, const QStringList& tables, bool fullCheck, bool inTransaction = false);

// Client connections to the database other than this one.
int otherSessions();

// Replaces the tables' rows with those of the backup file in one transaction: the tables are
// locked against writes, beforeReplacing() backs up what they hold (copy() with inTransaction),
// the rows are deleted and the file's copied in, the sequences set past the file's keys. Throws
// DbError; the server then rolls everything back.
void restore(const QString& file, const QStringList& tables, const std::function<void()>& beforeReplacing);

} // namespace backup::server
