#pragma once

#include <QString>

// What the program's login may do on the county server. The server's grants decide (set up by the
// administrator's program at start: a desk role and an administrator role, named after the
// database, <dbname>_desk and <dbname>_admin); the program reads them to tell the operator which role
// it has, and to refuse an action the role may not do before it asks anything. On the files the
// operator's own files allow everything.
namespace rights {

// The actions only the administrator may do.
enum class Right {
    EmptyTables,   // 清空数据库: 学生表 and 顺序号 emptied
    ClearScores,   // 成绩表 emptied
    ImportScores,  // 成绩表 filled
    BuildMakeup,   // 补考表 filled
    ReplaceMakeup, // 补考表 emptied and filled again
    Restore,       // every table replaced
    Compact,       // VACUUM ANALYZE of the tables
};

// The right's name, as the refusal names it.
QString name(Right r);

struct Role {
    bool server = false;
    QString user;     // the database user (empty on the files)
    QString word;     // 管理员, 录入员, 只读用户
    bool admin = true; // may empty tables
};

// The role of the program's login on the server (on the files: every right, no user). Throws
// DbError when the server cannot be reached.
Role current();

// The role as the status bar and --help tell it: 数据库用户“desk1”（录入员）; empty on the files.
QString describe(const Role& role);

// Throws DbError (kind NoRight) naming the right and the role when the login lacks it; nothing on
// the files.
void require(Right r);

} // namespace rights
