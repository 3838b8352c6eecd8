#include "store/Maintenance.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "store/Db.h"
#include "store/Engine.h"

#include <QDir>
#include <QFileInfo>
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
        db::execute(appdir::mainDatabase(), db::dialect::compactStatement(db::Engine::Postgres));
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
