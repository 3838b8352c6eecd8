#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The record of changes of 学生表 on the county server: every insert, change and delete, with the
// time, the database user and the desk's host, kept by the server's own triggers in 学生表_历史,
// which the desks may read and not change. On the files the check log and the backups are the
// record.
namespace history {

struct Entry {
    QString time;   // yyyy-MM-dd HH:mm:ss, the server's time zone
    QString user;   // the database user
    QString host;   // the desk's host name (or its address)
    QString action; // 新增, 修改, 删除
    QStringList changes; // 列：旧 → 新 for a change; 列：值 for an insert or a delete
};

// Why there is no record: on the files, or before the administrator's program set it up.
inline const QString kOnFiles =
    QStringLiteral("本机数据文件不保留修改记录：校验日志和数据备份就是这里的记录。修改记录只在数据库服务器上保存。");
inline const QString kNotSetUp =
    QStringLiteral("数据库服务器上还没有修改记录：请管理员启动一次本程序，修改记录从那时开始保存。");

// Whether this AppDir's engine keeps a record (the server's does; the files' do not).
bool kept();

// The record of the candidate with this TestNumber (also under an earlier number), oldest first.
// Throws DbError on the files or when the server keeps no record yet.
QList<Entry> forCandidate(const QString& testNumber);

// One line per entry, as the verb prints it and the window lists it.
QStringList lines(const QList<Entry>& entries);

// The line when there is none.
QString nothingFor(const QString& testNumber);

} // namespace history
