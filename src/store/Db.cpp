#include "store/Db.h"

#include "base/DbError.h"

#include <QFileInfo>
#include <QSqlError>
#include <QStringList>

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

} // namespace

QSqlDatabase connection(const QString& path, bool create) {
    const QString name = connectionName(path);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase d = QSqlDatabase::database(name, false);
        if (d.isOpen())
            return d;
    }
    QSqlDatabase d =
        QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false) : QSqlDatabase::addDatabase("QSQLITE", name);
    d.setDatabaseName(QFileInfo(path).absoluteFilePath());
    // A missing file is an error here, as it is for any database program: files are created only by
    // the schema module on purpose.
    d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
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
    return d;
}

void close(const QString& path) {
    const QString name = connectionName(path);
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase d = QSqlDatabase::database(name, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void closeAll() {
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (!name.startsWith(QLatin1String("xcbm:")))
            continue;
        {
            QSqlDatabase d = QSqlDatabase::database(name, false);
            d.close();
        }
        QSqlDatabase::removeDatabase(name);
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
