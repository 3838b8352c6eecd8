#include "store/Maintenance.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "store/Db.h"
#include "store/Engine.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <sqlite3.h>

namespace maintenance {

namespace {

// Write-protected, its folder closed to the journal, or locked by another program: the file cannot
// be replaced by its compacted form, as a file that cannot be deleted.
bool cannotBeRewritten(int code) {
    switch (code & 0xff) {
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

} // namespace

QString compacted() {
    if (db::engine() == db::Engine::Postgres)
        return QStringLiteral("成功压缩数据库!（数据库服务器%1已执行 VACUUM ANALYZE）")
            .arg(db::serverSettings().describe());
    return kCompacted;
}

QString notRewritable(const QString& fileName) {
    return QStringLiteral("数据库文件'%1'无法删除，请仔细检查此文件属性").arg(fileName);
}

int compactAll(const QString& dataDir, const std::function<void()>& between,
               const std::function<void(const QString&)>& refused) {
    if (db::engine() == db::Engine::Postgres) {
        // The tables are the county server's: it reclaims space and renews its statistics there;
        // files left under data/ belong to no one.
        // The system's own tables only, and only when this user may compact them all: the server
        // passes over a table of another owner with a warning, and would report success.
        const QString path = appdir::mainDatabase();
        QStringList tables;
        {
            QSqlQuery q = db::run(
                path, QStringLiteral("select c.relname, pg_has_role(c.relowner, 'USAGE') or (select rolsuper from "
                                     "pg_roles where rolname = current_user) from pg_class c join pg_namespace n on "
                                     "n.oid = c.relnamespace where n.nspname = current_schema() and c.relkind = 'r' "
                                     "and c.relname in ('学生表', '顺序号', '成绩表', '补考表', '籍贯对照表') "
                                     "order by c.relname"));
            while (q.next()) {
                if (!q.value(1).toBool())
                    throw DbError(QStringLiteral("数据库服务器%1上的用户“%2”不是表“%3”的所有者，没有压缩（VACUUM）"
                                                 "它的权限：请由数据库管理员压缩数据库。")
                                      .arg(db::serverSettings().describe(),
                                           db::scalar(path, QStringLiteral("select current_user")).toString(),
                                           q.value(0).toString()),
                                  DbError::Kind::NoRight);
                tables << q.value(0).toString();
            }
        }
        for (const QString& t : tables)
            db::execute(path, db::dialect::compactStatement(db::Engine::Postgres) + QStringLiteral(" \"") + t +
                                  QLatin1Char('"'));
        if (between)
            between();
        return 1;
    }
    const QFileInfoList entries = QDir(dataDir).entryInfoList(
        {QStringLiteral("*.mdb")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDir::Name);
    int done = 0;
    for (const QFileInfo& fi : entries) {
        // A folder under a database's name cannot be compacted: the command fails there, as it
        // would on a damaged file. Devices and pipes are no databases and are left alone.
        if (fi.isDir())
            throw DbError(QStringLiteral("数据库文件'%1'压缩失败：这是一个文件夹，不是数据库文件，请检查数据文件夹。")
                              .arg(fi.fileName()));
        if (!fi.isFile())
            continue;
        try {
            db::execute(fi.absoluteFilePath(), QStringLiteral("VACUUM"));
        } catch (const DbError& e) {
            if (refused && cannotBeRewritten(e.code())) {
                refused(fi.fileName());
                if (between)
                    between();
                continue;
            }
            throw DbError(
                QStringLiteral("数据库文件'%1'压缩失败：%2").arg(fi.fileName(), engine::forOperator(e.message())),
                e.code());
        }
        ++done;
        if (between)
            between();
    }
    return done;
}

backup::Made clearDatabase(const QString& mainDatabase) {
    backup::Made before;
    if (!db::scalar(mainDatabase, QStringLiteral("select 1 from 学生表 union all select 1 from 顺序号 limit 1")).isNull())
        before = backup::beforeDestructive(kClearAction);
    db::execute(mainDatabase, QStringLiteral("delete from 学生表"));
    db::execute(mainDatabase, QStringLiteral("delete from 顺序号"));
    return before;
}

} // namespace maintenance
