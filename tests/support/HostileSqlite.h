#pragma once

#include "store/Db.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Files of this system's own kind (SQLite) whose 学生表 would hold a reader for ever, fill its
// memory or its disk: the sources read as an earlier export or a score file meet them.
namespace hostilesqlite {

struct Case {
    const char* name;
    QStringList sql;       // run on a new file
    QString fragment;      // part of the refusal
    bool scoreList = true; // the score import lists the file's tables first: a view is not one
    QStringList scoreSql;  // the score file's form, when it differs (its columns are those of 成绩表)
};

inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

inline const QString kColumns = QStringLiteral(
    "学业水平测试号, 学业水平测试副号, 姓名, 身份证号, 性别, 籍贯, 家庭住址, 联系电话, 中考成绩, 电子照片, 班级, 备注");

inline QString endless(const QString& order = {}) {
    return QStringLiteral("CREATE VIEW 学生表 AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
                          "SELECT x AS 学业水平测试号, x AS 学业水平测试副号, 'a' AS 姓名, '' AS 身份证号, '' AS 性别, "
                          "'' AS 籍贯, '' AS 家庭住址, '' AS 联系电话, '' AS 中考成绩, NULL AS 电子照片, 1 AS 班级, "
                          "'' AS 备注 FROM r") +
           order;
}

inline const Case kCases[] = {
    {"endless_view", {endless()}, QStringLiteral("不是数据表"), true, {}},
    {"sorted_endless_view", {endless(QStringLiteral(" ORDER BY x DESC"))}, QStringLiteral("不是数据表"), true, {}},
    {"view_over_a_table",
     {QStringLiteral("CREATE TABLE t (%1)").arg(kColumns),
      QStringLiteral("INSERT INTO t (学业水平测试号, 学业水平测试副号, 姓名, 班级) VALUES ('1', '1', 'a', 1)"),
      QStringLiteral("CREATE VIEW 学生表 AS SELECT * FROM t")},
     QStringLiteral("不是数据表"),
     true,
     {}},
    {"virtual_table",
     {QStringLiteral("CREATE VIRTUAL TABLE 学生表 USING fts4(%1)").arg(kColumns)},
     QStringLiteral("不是数据表"),
     true,
     {}},
    // A value computed on reading, past what one value may be.
    {"huge_generated_value",
     {QStringLiteral("CREATE TABLE 学生表 (学业水平测试号, 学业水平测试副号, 姓名 AS (zeroblob(200000000)), "
                     "身份证号, 性别, 籍贯, 家庭住址, 联系电话, 中考成绩, 电子照片, 班级, 备注)"),
      QStringLiteral("INSERT INTO 学生表 (学业水平测试号, 学业水平测试副号, 班级) VALUES ('1', '1', 1)")},
     QStringLiteral("内存超过上限"),
     false,
     {QStringLiteral("CREATE TABLE 学生表 (学业水平测试副号, 姓名 AS (zeroblob(200000000)))"),
      QStringLiteral("INSERT INTO 学生表 (学业水平测试副号) VALUES ('1')")}},
};

// Makes the case's file at path.
inline void make(const Case& c, const QString& path, bool scoreFile = false) {
    db::connection(path, true);
    for (const QString& s : scoreFile && !c.scoreSql.isEmpty() ? c.scoreSql : c.sql)
        db::execute(path, s);
    db::close(path);
}

} // namespace hostilesqlite
