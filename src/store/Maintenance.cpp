#include "store/Maintenance.h"

#include "store/Db.h"
#include "store/DbError.h"

#include <QDir>
#include <QFileInfo>

namespace maintenance {

int compactAll(const QString& dataDir, const std::function<void()>& between) {
    const QFileInfoList entries =
        QDir(dataDir).entryInfoList({QStringLiteral("*.mdb")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    int done = 0;
    for (const QFileInfo& fi : entries) {
        if (!fi.isFile())
            continue;
        try {
            db::execute(fi.absoluteFilePath(), QStringLiteral("VACUUM"));
        } catch (const DbError& e) {
            throw DbError(QStringLiteral("数据库文件'%1'压缩失败：%2").arg(fi.fileName(), e.message()));
        }
        ++done;
        if (between)
            between();
    }
    return done;
}

void clearDatabase(const QString& mainDatabase) {
    db::execute(mainDatabase, QStringLiteral("delete from 学生表"));
    db::execute(mainDatabase, QStringLiteral("delete from 顺序号"));
}

} // namespace maintenance
