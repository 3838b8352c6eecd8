#pragma once

#include <QSqlDatabase>
#include <QString>

// Which engine the tests of this run use. A test folder is run twice by ctest: on SQLite, and with
// XCBM_TEST_ENGINE=postgresql on the throwaway cluster that tools/test.sh starts (XCBM_PG_HOST, its
// socket folder; XCBM_PG_USER, its superuser). Each TempAppDir then gets a fresh database of its own.
namespace testengine {

bool postgres();
// Why the PostgreSQL run cannot go on (no cluster), or empty.
QString missingCluster();
// A fresh, empty database on the cluster; its name.
QString createDatabase();
void dropDatabase(const QString& name);
// A statement run as the cluster's superuser (roles, grants).
void superuserExec(const QString& sql);
// The [DATABASE] lines that point an AppDir's setup.ini at that database.
void pointAppDirAt(const QString& settingsFile, const QString& database);
// A connection of its own to the current AppDir's main database, as another program or desk opens
// it: the file on SQLite, the AppDir's database on the cluster. Remove it by name when done.
QSqlDatabase otherConnection(const QString& name);
// A statement written for SQLite, in the form this run's engine takes (for otherConnection).
QString sql(const QString& sqliteText);

} // namespace testengine

// A test that holds for one engine only says why it is skipped on the other.
#define XCBM_SQLITE_ONLY(why)                                                                                          \
    do {                                                                                                               \
        if (testengine::postgres())                                                                                    \
            GTEST_SKIP() << "SQLite only: " << (why);                                                                  \
    } while (0)
