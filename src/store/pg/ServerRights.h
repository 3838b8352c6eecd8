#pragma once

#include <QString>
#include <QStringList>

// The county server's own objects for rights and the record of changes, and the questions the
// program asks the server about them. Every statement here is the server's (PL/pgSQL, jsonb,
// catalog functions) and goes to it as written.
namespace rights::server {

// Run at start on the server: when this login owns the tables (the administrator) and the set-up
// is not there yet, in one transaction: the tables (and the objects below) go to the
// administrator role <dbname>_admin when it exists, the desk role <dbname>_desk gets its grants, and
// 学生表 gets the record of changes (学生表_历史, written by triggers the desks cannot change) and
// the guard that lets a login without the right to empty a table delete one candidate at a time.
// A desk's login leaves everything as it is.
void ensure();

struct Privileges {
    QString user;
    bool owner = false;    // owns the tables (or is in the role that does): may compact
    bool empty = false;    // may empty 学生表 and 顺序号 (TRUNCATE)
    bool insert = false;   // may add candidates
};
Privileges privileges();

// Whether the login holds each of privileges ("TRUNCATE", "INSERT", …) on each of tables.
bool holds(const QStringList& tables, const QStringList& privileges);

} // namespace rights::server
