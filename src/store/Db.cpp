#include "store/Db.h"

#include "base/DbError.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QStringList>

#include <sys/stat.h>

namespace db {

namespace {

QString connectionName(const QString& path) {
    return QStringLiteral("xcbm:") + QFileInfo(path).absoluteFilePath();
}

QString engineText(const QSqlError& e) {
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.driverText();
    if (t.isEmpty())
        t = e.text();
    return t;
}

int engineCode(const QSqlError& e) {
    return e.nativeErrorCode().toInt();
}

// The file a connection has open. Another program may replace a database file (a copy put in its
// place, a restore): the open connection would go on with the old, unlinked file, so the file is
// looked at again before every statement.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

bool fileId(const QString& path, FileId& id) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

QHash<QString, FileId>& openFiles() {
    static QHash<QString, FileId> files;
    return files;
}

void drop(const QString& name) {
    {
        QSqlDatabase d = QSqlDatabase::database(name, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    openFiles().remove(name);
}

} // namespace

QSqlDatabase connection(const QString& path, bool create) {
    const QString name = connectionName(path);
    if (QSqlDatabase::contains(name)) {
        FileId now;
        const bool there = fileId(QFileInfo(path).absoluteFilePath(), now);
        {
            QSqlDatabase d = QSqlDatabase::database(name, false);
            if (d.isOpen() && there && openFiles().value(name) == now)
                return d;
        }
        // Gone or replaced: open whatever stands under the name now.
        drop(name);
    }
    QSqlDatabase d =
        QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false) : QSqlDatabase::addDatabase("QSQLITE", name);
    d.setDatabaseName(QFileInfo(path).absoluteFilePath());
    // Another program's short write makes a statement wait, not fail.
    d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    // A missing file is an error here, as it is for any database program: files are created only by
    // the schema module on purpose.
    if (!create && !QFileInfo::exists(path))
        throw DbError(QStringLiteral("数据库文件“%1”不存在。").arg(QFileInfo(path).absoluteFilePath()));
    if (!d.open())
        throw DbError(engineText(d.lastError()), engineCode(d.lastError()));
    QSqlQuery q(d);
    for (const char* pragma : {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"}) {
        if (!q.exec(QString::fromLatin1(pragma))) {
            const QString msg = engineText(q.lastError());
            const int code = engineCode(q.lastError());
            q = QSqlQuery();
            d.close();
            throw DbError(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), msg), code);
        }
    }
    FileId id;
    if (fileId(QFileInfo(path).absoluteFilePath(), id))
        openFiles().insert(name, id);
    return d;
}

void close(const QString& path) {
    const QString name = connectionName(path);
    if (QSqlDatabase::contains(name))
        drop(name);
}

void closeAll() {
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QLatin1String("xcbm:")))
            drop(name);
    }
}

QString errorText(const QSqlQuery& q) {
    return engineText(q.lastError());
}

QSqlQuery run(const QString& path, const QString& sql, const Params& params) {
    QSqlQuery q(connection(path));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(engineText(q.lastError()), engineCode(q.lastError()));
    for (const auto& [name, value] : params)
        q.bindValue(name, value);
    if (!q.exec())
        throw DbError(engineText(q.lastError()), engineCode(q.lastError()));
    return q;
}

int execute(const QString& path, const QString& sql, const Params& params) {
    QSqlQuery q = run(path, sql, params);
    return q.numRowsAffected();
}

QVariant scalar(const QString& path, const QString& sql, const Params& params) {
    QSqlQuery q = run(path, sql, params);
    if (q.next())
        return q.value(0);
    return {};
}

} // namespace db
