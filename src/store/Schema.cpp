#include "store/Schema.h"

#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Numbers.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/pg/ServerRights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The region table is compiled into the static library; its resources need an explicit start.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace schema {

namespace {

// A text column of at most n characters, as Jet's Text(n); the constraint's name tells the
// operator which column refused the value.
QString text(const QString& col, int n) {
    return QStringLiteral("%1 TEXT CONSTRAINT \"%1超过%2个字符\" CHECK(length(%1) <= %2)").arg(col, QString::number(n));
}

void runAll(const QString& path, const QStringList& statements) {
    for (const QString& s : statements)
        db::execute(path, s);
}

// Creates the file under a temporary name and renames it into place, so that a half-built
// database never stands under the real name. Two programs starting on a new data folder at once
// take turns: the folder is locked while a file is made, and one made meanwhile is kept, not
// replaced by a second new one (whose maker would otherwise take away the rows saved in the first).
// A file that stands is kept unless unsound(path) says otherwise, asked under the lock.
template <class Fill> void build(const QString& path, Fill fill, bool (*unsound)(const QString&) = nullptr) {
    const QFileInfo where(path);
    const int folder = ::open(QFile::encodeName(where.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto unlock = qScopeGuard([folder] {
        if (folder >= 0)
            ::close(folder); // ends the lock
    });
    if (folder >= 0)
        while (::flock(folder, LOCK_EX) != 0 && errno == EINTR) {
        }
    {
        const QFileInfo now(where.absoluteFilePath());
        if (now.exists() && !(now.isFile() && now.size() == 0) && !(unsound && unsound(path)))
            return;
    }
    const QString tmp = path + QStringLiteral(".new");
    QFile::remove(tmp); // left by a maker that stopped half-way
    try {
        db::connection(tmp, true);
        fill(tmp);
        db::close(tmp);
    } catch (...) {
        db::close(tmp);
        QFile::remove(tmp);
        throw;
    }
    // In one step, also over an empty file of the same name.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        throw DbError(QStringLiteral("无法创建数据库文件“%1”。").arg(path));
    }
    if (folder >= 0)
        ::fsync(folder); // the new name on the disk too
}

// Every row of the pool has a key of its own that is never given again, so a list row is written
// back to its own row and to no other, also after the pool was emptied.
QString poolTableSql(const QString& name = QStringLiteral("顺序号")) {
    return QStringLiteral("CREATE TABLE %1 (序号 INTEGER PRIMARY KEY AUTOINCREMENT, 县区代码 TEXT, 学校代码 TEXT, "
                          "顺序号 TEXT, 班级 INTEGER) STRICT")
        .arg(name);
}

QString quoted(const QString& name) {
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

void addPoolKey(const QString& path) {
    QStringList names, definitions;
    bool keyed = false;
    {
        QSqlQuery info = db::run(path, QStringLiteral("select name, type, \"notnull\", dflt_value, pk from "
                                                      "pragma_table_info('顺序号')"));
        int keys = 0;
        QString keyType;
        while (info.next()) {
            const QString name = info.value(0).toString(), type = info.value(1).toString();
            names << name;
            QString d = quoted(name) + (type.isEmpty() ? QString() : QLatin1Char(' ') + type);
            if (info.value(2).toInt())
                d += QStringLiteral(" NOT NULL");
            if (!info.value(3).isNull())
                d += QStringLiteral(" DEFAULT ") + info.value(3).toString();
            definitions << d;
            if (info.value(4).toInt() > 0) {
                ++keys;
                keyType = type;
            }
        }
        keyed = keys == 1 && keyType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
    }
    if (names.isEmpty() || keyed)
        return; // no pool here, or it has its key
    QString key = QStringLiteral("序号");
    while (names.contains(key, Qt::CaseInsensitive))
        key += QLatin1Char('_');
    const QString createSql =
        db::scalar(path, QStringLiteral("select sql from sqlite_master where type='table' and name='顺序号'"))
            .toString();
    const bool strict = createSql.trimmed().endsWith(QLatin1String("STRICT"), Qt::CaseInsensitive);
    QStringList indexes;
    {
        QSqlQuery q = db::run(path, QStringLiteral("select sql from sqlite_master where type='index' and "
                                                   "tbl_name='顺序号' and sql is not null"));
        while (q.next())
            indexes << q.value(0).toString();
    }
    QStringList cols;
    for (const QString& n : names)
        cols << quoted(n);
    // One transaction: the old table stays whole until the new one stands in its place.
    QSqlDatabase d = db::connection(path);
    if (!d.transaction())
        throw DbError(db::errorText(QSqlQuery(d)));
    try {
        db::execute(path, QStringLiteral("CREATE TABLE 顺序号_新 (%1 INTEGER PRIMARY KEY AUTOINCREMENT, %2)%3")
                              .arg(quoted(key), definitions.join(QStringLiteral(", ")),
                                   strict ? QStringLiteral(" STRICT") : QString()));
        db::execute(path, QStringLiteral("INSERT INTO 顺序号_新 (%1) SELECT %1 FROM 顺序号 ORDER BY rowid")
                              .arg(cols.join(QStringLiteral(", "))));
        db::execute(path, QStringLiteral("DROP TABLE 顺序号"));
        db::execute(path, QStringLiteral("ALTER TABLE 顺序号_新 RENAME TO 顺序号"));
        for (const QString& i : indexes)
            db::execute(path, i);
        if (!d.commit())
            throw DbError(d.lastError().databaseText());
    } catch (...) {
        d.rollback();
        throw;
    }
}

void addIdNumberIndex(const QString& path) {
    // Files made before the check for numbers registered twice get its index once; without it the
    // check still gives its lines, only sorting the whole table each time.
    if (db::scalar(path, QStringLiteral("select count(*) from sqlite_master where type='table' and name='学生表'"))
            .toInt() == 0)
        return;
    db::execute(path, QStringLiteral("CREATE INDEX IF NOT EXISTS 学生表_身份证号 ON 学生表(%1, 学业水平测试号)")
                          .arg(numbers::idNumberKeySql()));
}

namespace {

// The SubNumber order with the row's key, TestNumber and identity-card number: the validation
// runs that read in this order find what they read in the index, not in rows beside a photo.
QString subNumberOrderIndexSql() {
    return QStringLiteral("CREATE INDEX 学生表_副号顺序 ON 学生表(substr(学业水平测试号,1,10), "
                          "substr(学业水平测试号,-4), 序号, 学业水平测试号, 身份证号)");
}

} // namespace

void widenSubNumberOrderIndex(const QString& path) {
    // Files made before the index held what the runs read get the wider one once; the old one
    // stays until the new one stands in its place.
    const QString wanted = subNumberOrderIndexSql();
    const QVariant current =
        db::scalar(path, QStringLiteral("select sql from sqlite_master where type='index' and name='学生表_副号顺序'"));
    if (current.isNull() || current.toString() == wanted)
        return;
    QSqlDatabase d = db::connection(path);
    if (!d.transaction())
        throw DbError(db::errorText(QSqlQuery(d)));
    try {
        db::execute(path, QStringLiteral("DROP INDEX 学生表_副号顺序"));
        db::execute(path, wanted);
        if (!d.commit())
            throw DbError(d.lastError().databaseText());
    } catch (...) {
        d.rollback();
        throw;
    }
}

QString testNumberIndexSql() { return QStringLiteral("CREATE INDEX 学生表_测试号 ON 学生表(学业水平测试号)"); }

QString studentTableSql(const QString& name) {
    return QStringLiteral("CREATE TABLE %1 (序号 INTEGER PRIMARY KEY AUTOINCREMENT, ").arg(name) +
           QStringList{text("学业水平测试号", 15),
                       text("学业水平测试副号", 14),
                       text("姓名", 10),
                       text("身份证号", 18),
                       text("性别", 1),
                       text("籍贯", 12),
                       text("家庭住址", 30),
                       text("联系电话", 20),
                       text("中考成绩", 7),
                       QStringLiteral("电子照片 BLOB"),
                       QStringLiteral("班级 INTEGER"),
                       text("备注", 100)}
               .join(QStringLiteral(", ")) +
           QStringLiteral(") STRICT");
}

QStringList mainTableStatements() {
    return {
        studentTableSql(),
        poolTableSql(),
        QStringLiteral("CREATE TABLE 补考表 (序号 INTEGER PRIMARY KEY AUTOINCREMENT, ") +
            QStringList{text("学业水平测试副号", 14), text("姓名", 10), text("身份证号", 18), text("语文补考", 1),
                        text("数学补考", 1), text("外语补考", 1), text("科学补考", 1), text("人文补考", 1),
                        text("技术补考", 1), text("原测试副号", 14), QStringLiteral("班级 INTEGER")}
                .join(QStringLiteral(", ")) +
            QStringLiteral(") STRICT"),
        QStringLiteral("CREATE TABLE 成绩表 (序号 INTEGER PRIMARY KEY AUTOINCREMENT, ") +
            QStringList{text("学业水平测试号", 15), text("学业水平测试副号", 14), text("姓名", 10),
                        text("身份证号", 18), QStringLiteral("语文等第 TEXT"), QStringLiteral("数学等第 TEXT"),
                        QStringLiteral("外语等第 TEXT"), QStringLiteral("科学等第 TEXT"),
                        QStringLiteral("人文等第 TEXT"), QStringLiteral("技术等第 TEXT"),
                        QStringLiteral("班级 INTEGER")}
                .join(QStringLiteral(", ")) +
            QStringLiteral(")"),
    };
}

QStringList mainIndexStatements() {
    return {
        // TestNumber look-ups, the per-school expressions and the SubNumber order.
        testNumberIndexSql(),
        QStringLiteral("CREATE INDEX 学生表_单位 ON 学生表(substr(学业水平测试号,3,8), "
                       "substr(学业水平测试号,-4))"),
        // A school's rows in SubNumber order: its first and last TestNumber are one seek.
        QStringLiteral("CREATE INDEX 学生表_单位顺序 ON 学生表(substr(学业水平测试号,3,8), "
                       "substr(学业水平测试号,1,10), substr(学业水平测试号,-4))"),
        QStringLiteral("CREATE INDEX 学生表_县区 ON 学生表(substr(学业水平测试号,3,4))"),
        subNumberOrderIndexSql(),
        QStringLiteral("CREATE INDEX 学生表_副号 ON 学生表(学业水平测试副号)"),
        // The validation runs group and order by the joined SubNumber expression.
        QStringLiteral("CREATE INDEX 学生表_副号连写 ON 学生表(substr(学业水平测试号,1,10)||"
                       "substr(学业水平测试号,-4), 学业水平测试号)"),
        // The check for a number registered twice reads the numbers in this order.
        QStringLiteral("CREATE INDEX 学生表_身份证号 ON 学生表(%1, 学业水平测试号)").arg(numbers::idNumberKeySql()),
        QStringLiteral("CREATE INDEX 顺序号_班 ON 顺序号(县区代码, 学校代码, 班级, 顺序号)"),
        QStringLiteral("CREATE INDEX 顺序号_班级 ON 顺序号(班级, 顺序号)"),
        QStringLiteral("CREATE INDEX 补考表_副号 ON 补考表(学业水平测试副号)"),
        QStringLiteral("CREATE INDEX 成绩表_副号 ON 成绩表(学业水平测试副号)"),
    };
}

namespace {

// Every table and index of a main database, in either engine's form.
QStringList mainStatements() {
    return mainTableStatements() + mainIndexStatements();
}

QStringList regionStatements() {
    return {QStringLiteral("CREATE TABLE 籍贯对照表 (") + text("County_QuID", 6) +
                QStringLiteral(", proName TEXT, DistrictDesc TEXT) STRICT"),
            QStringLiteral("CREATE INDEX 籍贯对照表_代码 ON 籍贯对照表(County_QuID)")};
}

// The region rows compiled into the program, inside the caller's transaction.
void fillRegion(const QString& p) {
    initResources();
    QFile f(QStringLiteral(":/region.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("缺少籍贯对照数据。"));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QSqlQuery q(db::connection(p));
    db::prepare(q, p, QStringLiteral("INSERT INTO 籍贯对照表 (County_QuID, proName, DistrictDesc) VALUES (?, ?, ?)"));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char('\t'));
        if (f.size() < 3)
            continue;
        q.addBindValue(f[0]);
        q.addBindValue(f[1]);
        q.addBindValue(f[2].trimmed());
        db::exec(q, p);
    }
}

// The county server's database: the tables are made once, by whichever desk starts first, in one
// transaction; a desk that starts at the same moment waits and then finds them.
void ensureServerSchema() {
    const QString p = appdir::mainDatabase();
    // Every start of every desk asks this: when both tables stand, one statement answers it, with no
    // transaction and no lock that would make the desks start one after another.
    {
        QSqlQuery q = db::run(p, QStringLiteral("select to_regclass('\"学生表\"') is not null and "
                                                "to_regclass('\"籍贯对照表\"') is not null"));
        if (q.next() && q.value(0).toBool())
            return;
    }
    QSqlDatabase d = db::connection(p);
    if (!d.transaction())
        throw DbError(d.lastError().databaseText());
    try {
        db::run(p, QStringLiteral("select pg_advisory_xact_lock(1130, 0)"));
        const auto has = [&](const QString& table) {
            return db::scalar(p, QStringLiteral("select to_regclass(:n) is not null"),
                              {{QStringLiteral(":n"), quoted(table)}})
                .toBool();
        };
        if (!has(QStringLiteral("学生表")))
            runAll(p, mainStatements());
        if (!has(QStringLiteral("籍贯对照表"))) {
            runAll(p, regionStatements());
            fillRegion(p);
        }
        if (!d.commit())
            throw DbError(d.lastError().databaseText());
    } catch (...) {
        d.rollback();
        throw;
    }
}

} // namespace

void createMainDatabase(const QString& path) {
    build(path, [](const QString& p) {
        db::execute(p, QStringLiteral("PRAGMA page_size=4096"));
        runAll(p, mainStatements());
    });
}

namespace {

// The table and its rows in one transaction whose commit is checked: on a full disk the commit
// failed unseen, and an empty table took the file's name for good.
void fillRegionFile(const QString& p) {
    QSqlDatabase d = db::connection(p);
    if (!d.transaction())
        throw DbError(d.lastError().databaseText());
    try {
        runAll(p, regionStatements());
        fillRegion(p);
        if (!d.commit())
            throw DbError(d.lastError().databaseText());
    } catch (...) {
        d.rollback();
        throw;
    }
}

// A region table without a row (or none at all) is one whose filling failed: a file made before
// the commit was checked. A file that cannot be read is left to show its error where it is used.
// The connection is closed again: most verbs never read the table, and a file made anew replaces
// this one.
bool regionIncomplete(const QString& path) {
    bool incomplete = false;
    try {
        incomplete = !db::run(path, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '籍贯对照表'")).next() ||
                     !db::run(path, QStringLiteral("SELECT 1 FROM 籍贯对照表 LIMIT 1")).next();
    } catch (const DbError&) {
    }
    db::close(path);
    return incomplete;
}

} // namespace

void createRegionDatabase(const QString& path) {
    build(path, fillRegionFile);
}

void ensureAppDir() {
    const QString root = appdir::root();
    QDir dir(root);
    // On the county server the tables are the server's: the desk keeps no data/ of its own.
    const bool onServer = db::engine() == db::Engine::Postgres;
    for (const char* sub : {"data", "photo"}) {
        if (onServer && qstrcmp(sub, "data") == 0)
            continue;
        if (!dir.mkpath(QString::fromLatin1(sub)))
            throw DbError(
                QStringLiteral("无法创建文件夹“%1”，请检查它的写入权限。").arg(dir.filePath(QString::fromLatin1(sub))));
    }
    if (onServer) {
        ensureServerSchema();
        // The rights of the desk and administrator roles, and the record of changes.
        rights::server::ensure();
        return;
    }
    const auto ensure = [](const QString& path, void (*create)(const QString&)) {
        // An empty file (a copy that went wrong, a file made by hand) holds no tables: it is made
        // as a missing one is.
        const QFileInfo fi(path);
        if (fi.exists() && !(fi.isFile() && fi.size() == 0))
            return;
        try {
            create(path);
        } catch (const DbError& e) {
            throw DbError(QStringLiteral("无法创建数据库文件“%1”：%2").arg(path, e.message()));
        }
    };
    ensure(appdir::mainDatabase(), createMainDatabase);
    ensure(appdir::regionDatabase(), createRegionDatabase);
    if (regionIncomplete(appdir::regionDatabase())) {
        // Made again from the rows compiled in.
        try {
            build(appdir::regionDatabase(), fillRegionFile, regionIncomplete);
        } catch (const DbError& e) {
            throw DbError(QStringLiteral("无法创建数据库文件“%1”：%2").arg(appdir::regionDatabase(), e.message()));
        }
    }
    try {
        addPoolKey(appdir::mainDatabase());
        addIdNumberIndex(appdir::mainDatabase());
        widenSubNumberOrderIndex(appdir::mainDatabase());
    } catch (const DbError&) {
        // A damaged or locked file: its errors show where it is used, as before. Until the key is
        // there, list rows are still written back only where they are as they were read.
    }
}

} // namespace schema
