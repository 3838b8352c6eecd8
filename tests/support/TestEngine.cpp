/*
 * Lets a test work on SQLite or on a PostgreSQL cluster, as environment variables read on every
 * call decide. Databases are created and dropped over one named administrative connection, opened
 * on first use and then kept in Qt's connection registry. For a PostgreSQL test the order is:
 * create a database, write its name into the settings file, drop it at the end. otherConnection
 * reads the name back from that file, so the file has to be written before it is called. A
 * connection that cannot be opened or an administrative statement that fails throws
 * std::runtime_error.
 */
#include "TestEngine.h"

#include "base/AppDir.h"
#include "base/Profile.h"
#include "store/Engine.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <stdexcept>

namespace testengine {

namespace {

const QString kAdmin = QStringLiteral("xcbm-test-admin");

// The first call registers the connection under kAdmin; later calls find it there, and database()
// opens it again should it be closed.
QSqlDatabase admin() {
    if (QSqlDatabase::contains(kAdmin))
        return QSqlDatabase::database(kAdmin);
    QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kAdmin);
    d.setHostName(qEnvironmentVariable("XCBM_PG_HOST"));
    d.setUserName(qEnvironmentVariable("XCBM_PG_USER"));
    // A database cannot be created or dropped from within itself, so the session sits in the
    // cluster's standard postgres database.
    d.setDatabaseName(QStringLiteral("postgres"));
    if (!d.open())
        throw std::runtime_error(d.lastError().text().toStdString());
    return d;
}

void adminExec(const QString& sql) {
    // Runs outside a transaction, and has to: PostgreSQL refuses CREATE DATABASE and DROP DATABASE
    // inside a transaction block.
    QSqlQuery q(admin());
    if (!q.exec(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
}

} // namespace

bool postgres() {
    return qEnvironmentVariable("XCBM_TEST_ENGINE") == QLatin1String("postgresql");
}

QString missingCluster() {
    if (qEnvironmentVariableIsEmpty("XCBM_PG_HOST"))
        return QStringLiteral("no PostgreSQL cluster: XCBM_PG_HOST is not set (tools/test.sh starts one)");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("Qt's QPSQL driver (libqt6sql6-psql) is not installed");
    return {};
}

QString createDatabase() {
    static std::atomic<int> counter{0};
    // A test that crashed leaves its database behind, and a later process may get its pid: the
    // random part keeps the names apart.
    const QString name = QStringLiteral("t%1_%2_%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++counter)
                             .arg(QRandomGenerator::global()->generate());
    // The name needs no quoting because it is a letter followed by digits and underscores only,
    // such as t4242_1_987654 for the first database of process 4242.
    adminExec(QStringLiteral("CREATE DATABASE %1").arg(name));
    return name;
}

void superuserExec(const QString& sql) {
    adminExec(sql);
}

void dropDatabase(const QString& name) {
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail; IF EXISTS lets a name that is already gone pass.
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

void pointAppDirAt(const QString& settingsFile, const QString& database) {
    profile::writeString(settingsFile, QStringLiteral("DATABASE"), QStringLiteral("engine"),
                         QStringLiteral("postgresql"));
    profile::writeString(settingsFile, QStringLiteral("DATABASE"), QStringLiteral("host"),
                         qEnvironmentVariable("XCBM_PG_HOST"));
    profile::writeString(settingsFile, QStringLiteral("DATABASE"), QStringLiteral("user"),
                         qEnvironmentVariable("XCBM_PG_USER"));
    profile::writeString(settingsFile, QStringLiteral("DATABASE"), QStringLiteral("dbname"), database);
}

QSqlDatabase otherConnection(const QString& name) {
    QSqlDatabase d;
    if (postgres()) {
        d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        d.setHostName(qEnvironmentVariable("XCBM_PG_HOST"));
        d.setUserName(qEnvironmentVariable("XCBM_PG_USER"));
        d.setDatabaseName(profile::readString(appdir::settingsFile(), QStringLiteral("DATABASE"),
                                              QStringLiteral("dbname"), QString()));
    } else {
        d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(appdir::mainDatabase());
    }
    if (!d.open())
        throw std::runtime_error(d.lastError().text().toStdString());
    return d;
}

QString sql(const QString& sqliteText) {
    return postgres() ? db::dialect::toPostgres(sqliteText) : sqliteText;
}

} // namespace testengine
