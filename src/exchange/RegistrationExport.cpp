#include "exchange/RegistrationExport.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "exchange/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/Pq.h"
#include "store/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace exchange {

namespace {

// A text column of at most n characters, as the main tables have them.
QString text(const QString& col, int n) {
    return QStringLiteral("%1 TEXT CONSTRAINT \"%1超过%2个字符\" CHECK(length(%1) <= %2)").arg(col, QString::number(n));
}

QString makeupTableSql() {
    return QStringLiteral("CREATE TABLE 补考表 (序号 INTEGER PRIMARY KEY AUTOINCREMENT, ") +
           QStringList{text(QStringLiteral("学业水平测试副号"), 14), text(QStringLiteral("姓名"), 10),
                       text(QStringLiteral("身份证号"), 18),         text(QStringLiteral("语文补考"), 1),
                       text(QStringLiteral("数学补考"), 1),          text(QStringLiteral("外语补考"), 1),
                       text(QStringLiteral("科学补考"), 1),          text(QStringLiteral("人文补考"), 1),
                       text(QStringLiteral("技术补考"), 1),          text(QStringLiteral("原测试副号"), 14)}
               .join(QStringLiteral(", ")) +
           QStringLiteral(") STRICT");
}

// Trimmed of codes 1 to 32 at both ends, NULL as the empty text, by two functions of the export
// connection's own (layoutText below): a value that needs nothing goes through as the column gives
// it, with no copy; the same rule written in SQL took half of the copy's time.
QString trimmed(const QString& col) {
    return QStringLiteral("CASE WHEN xcbm_layout_as_is(%1) THEN %1 ELSE xcbm_layout_text(%1) END").arg(col);
}
QString kept(const QString& col) {
    return QStringLiteral("coalesce(%1, '')").arg(col);
}

// How a column of the export table takes its value from the source row.
enum class Take { Trimmed, Kept, Number };

struct Layout {
    QString table;
    QString key;
    QString createSql;
    QStringList targets;
    QList<Take> takes;
    // The values as SQL over the source table (the SQLite file's copy runs inside the engine).
    QStringList values;
};

Layout layoutOf(ExamType type) {
    Layout l;
    const auto add = [&](const char* column, Take t) {
        const QString c = QString::fromUtf8(column);
        l.targets << c;
        l.takes << t;
        l.values << (t == Take::Trimmed ? trimmed(c) : t == Take::Kept ? kept(c) : c);
    };
    if (type == ExamType::Regular) {
        l.table = QStringLiteral("学生表");
        l.key = QStringLiteral("学业水平测试号");
        l.createSql = schema::studentTableSql();
        for (const char* c :
             {"学业水平测试号", "学业水平测试副号", "姓名", "身份证号", "性别", "籍贯", "家庭住址", "联系电话"})
            add(c, Take::Trimmed);
        add("中考成绩", Take::Kept);
        add("班级", Take::Number);
        add("备注", Take::Kept);
        return l;
    }
    l.table = QStringLiteral("补考表");
    l.key = QStringLiteral("学业水平测试副号");
    l.createSql = makeupTableSql();
    for (const char* c : {"学业水平测试副号", "姓名", "身份证号", "语文补考", "数学补考", "外语补考", "科学补考",
                          "人文补考", "技术补考"})
        add(c, Take::Trimmed);
    add("原测试副号", Take::Kept);
    return l;
}

// The width checks of a table definition, as the schema writes them.
QStringList widthChecks(const QString& createSql) {
    static const QRegularExpression check(QStringLiteral(R"(CHECK\(length\([^()]+\) <= \d+\))"));
    QStringList out;
    for (auto it = check.globalMatch(createSql); it.hasNext();)
        out << it.next().captured(0);
    return out;
}

[[noreturn]] void fail(const QSqlError& e) {
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.text();
    throw DbError(t, e.nativeErrorCode().toInt());
}

QSqlQuery prepared(QSqlDatabase& d, const QString& sql) {
    QSqlQuery q(d);
    if (!q.prepare(sql))
        fail(q.lastError());
    return q;
}

// A text as the export layout takes it: codes 1 to 32 trimmed at both ends. They are single bytes
// in UTF-8, never part of another character.
std::string_view trimmedText(std::string_view v) {
    const auto blank = [](char c) { return c >= 1 && c <= 32; };
    while (!v.empty() && blank(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && blank(v.back()))
        v.remove_suffix(1);
    return v;
}

// The bytes of a text or blob argument as they are: the functions are registered for UTF-8, and
// sqlite3_value_text() would copy a text to end it with a zero.
std::string_view bytesOf(sqlite3_value* v) {
    const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
    const int n = sqlite3_value_bytes(v);
    return p && n > 0 ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

// Neither end is a code 1 to 32 (nor is the value empty or NULL): the layout takes it as it is.
bool asIs(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return true; // a number's text neither begins nor ends with a blank
    default: {
        const std::string_view b = bytesOf(v);
        return !b.empty() && static_cast<unsigned char>(b.front()) > 32 && static_cast<unsigned char>(b.back()) > 32;
    }
    }
}

void layoutAsIs(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_int(ctx, asIs(argv[0]) ? 1 : 0);
}

// xcbm_layout_text(x) gives what coalesce(CASE WHEN CAST(x AS BLOB) < x'21' OR substr(CAST(x AS
// BLOB), -1) < x'21' THEN trim(x, <codes 1 to 32>) ELSE x END, '') gives, value and type: NULL is the
// empty text, a value that needs no trimming goes through as it is, a trimmed one is a text.
void layoutText(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
        return;
    }
    if (asIs(v)) {
        sqlite3_result_value(ctx, v);
        return;
    }
    const std::string_view t = trimmedText(bytesOf(v));
    sqlite3_result_text(ctx, t.empty() ? "" : t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

[[noreturn]] void failIn(sqlite3* h) {
    throw DbError(QString::fromUtf8(sqlite3_errmsg(h)), sqlite3_extended_errcode(h));
}

// The export file's own SQLite handle, under the Qt connection.
sqlite3* handleOf(QSqlDatabase& d, const QString& path) {
    const QVariant handle = d.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(QStringLiteral("导出文件“%1”不是 SQLite 数据库连接。").arg(path));
    return *static_cast<sqlite3* const*>(handle.constData());
}

using Progress = std::function<bool(qint64, qint64)>;

void fillFromFile(const QString& path, const QString& mainDatabase, const Layout& l, const QString& county,
                  const QString& school, const Progress& progress, ExportOutcome& out);
void fillFromServer(const QString& path, const QString& mainDatabase, const Layout& l, const QString& county,
                    const QString& school, const Progress& progress, ExportOutcome& out);

// The export file is built under a name no one else uses and takes its own name only when it is
// complete and synced (files::SafeFile): a journal and a sync per step would guard nothing more.
void buildQuietly(const QString& path) {
    for (const char* pragma : {"PRAGMA journal_mode=MEMORY", "PRAGMA synchronous=OFF"})
        db::execute(path, QString::fromLatin1(pragma));
}

} // namespace

QString proposedExportName(ExamType type, const QString& county, const QString& school) {
    return county + school +
           (type == ExamType::Regular ? QStringLiteral("学业水平测试报名库2010年.mdb")
                                      : QStringLiteral("学业水平测试补考报名库2010年.mdb"));
}

ExportOutcome exportRegistration(const QString& mainDatabase, ExamType type, const QString& county,
                                 const QString& school, const QString& outFile,
                                 const std::function<bool(qint64, qint64)>& progress) {
    const QString path = QFileInfo(outFile).absoluteFilePath();
    // An existing file, or one another program makes meanwhile, is never touched. The file is built
    // under a temporary name beside it and takes its name only when complete, so a program killed
    // half-way leaves nothing under the name and a re-run is not refused.
    QString refused;
    const QString target = files::writeTarget(path, &refused);
    if (target.isEmpty())
        throw DbError(texts::exportCannotCreate(path, refused));
    if (QFileInfo::exists(target))
        throw DbError(texts::exportFileExists(path));
    files::SafeFile file(path);
    if (!file.open(false))
        throw DbError(texts::exportCannotCreate(path, file.errorText()));
    const QString building = file.temporaryPath();
    const Layout l = layoutOf(type);
    ExportOutcome out;
    try {
        // The export file is an SQLite file in the export layout whatever the engine of the main
        // tables: it is what a county sends up.
        if (db::onServer(mainDatabase))
            fillFromServer(building, mainDatabase, l, county, school, progress, out);
        else
            fillFromFile(building, mainDatabase, l, county, school, progress, out);
        db::close(building);
    } catch (...) {
        db::close(building);
        throw;
    }
    if (out.cancelled) {
        out.finalMessage = texts::exportCancelled(path);
        return out;
    }
    if (!file.commit()) {
        if (file.error() == EEXIST)
            throw DbError(texts::exportFileExists(path));
        throw DbError(texts::exportCannotCreate(path, file.errorText()));
    }
    out.finalMessage = texts::kExportDone;
    return out;
}

namespace {

void fillFromFile(const QString& path, const QString& mainDatabase, const Layout& l, const QString& county,
                  const QString& school, const Progress& progress, ExportOutcome& out) {
    {
        QSqlDatabase d = db::connection(path);
        buildQuietly(path);
        sqlite3* h = handleOf(d, path);
        using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
        for (const auto& [name, f] :
             {std::pair<const char*, Function>{"xcbm_layout_as_is", layoutAsIs}, {"xcbm_layout_text", layoutText}}) {
            if (sqlite3_create_function_v2(h, name, 1,
                                           SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS | SQLITE_DIRECTONLY,
                                           nullptr, f, nullptr, nullptr, nullptr) != SQLITE_OK)
                failIn(h);
        }
        {
            QSqlQuery attach = prepared(d, QStringLiteral("ATTACH DATABASE ? AS m"));
            attach.addBindValue(QFileInfo(mainDatabase).absoluteFilePath());
            if (!QFileInfo(mainDatabase).isFile())
                throw DbError(QStringLiteral("数据库文件“%1”不存在。").arg(mainDatabase));
            if (!attach.exec())
                fail(attach.lastError());
        }
        const QString scope = school.isEmpty() ? QStringLiteral("substr(%1,3,4) = :c").arg(l.key)
                                               : QStringLiteral("substr(%1,3,8) = :cs").arg(l.key);
        auto bindScope = [&](QSqlQuery& q) {
            if (school.isEmpty())
                q.bindValue(QStringLiteral(":c"), county);
            else
                q.bindValue(QStringLiteral(":cs"), county + school);
        };
        // The table and its rows in one transaction: one wait for the disk.
        if (!d.transaction())
            fail(d.lastError());
        db::execute(path, l.createSql);
        // A value that passed a width check of the source table passes the same check here, trimmed
        // or not: when the source holds every check of the export table, the engine need not test
        // each value twice (a third of the copy's time). A source without them is checked row by row.
        QString sourceSql;
        {
            QSqlQuery source = prepared(d, QStringLiteral("SELECT sql FROM m.sqlite_schema WHERE type = 'table' "
                                                          "AND name = :t"));
            source.bindValue(QStringLiteral(":t"), l.table);
            if (!source.exec())
                fail(source.lastError());
            if (source.next())
                sourceSql = source.value(0).toString();
        }
        bool holds = !sourceSql.isEmpty();
        for (const QString& c : widthChecks(l.createSql))
            holds = holds && sourceSql.contains(c);
        if (holds)
            db::execute(path, QStringLiteral("PRAGMA ignore_check_constraints=ON"));
        // Batches in rowid order, so that the window can show the share done and stop between them;
        // a batch job copies the scope in one statement.
        const bool batched = static_cast<bool>(progress);
        qint64 total = 0;
        if (batched) {
            QSqlQuery count = prepared(d, QStringLiteral("SELECT count(*) FROM m.%1 WHERE %2").arg(l.table, scope));
            bindScope(count);
            if (!count.exec() || !count.next())
                fail(count.lastError());
            total = count.value(0).toLongLong();
        }
        const int batch = 5000;
        QSqlQuery last = prepared(d, QStringLiteral("SELECT max(r) FROM (SELECT rowid AS r FROM m.%1 WHERE %2 AND "
                                                    "rowid > :after ORDER BY rowid LIMIT %3)")
                                         .arg(l.table, scope, QString::number(batch)));
        QSqlQuery copy = prepared(
            d, QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM m.%1 WHERE %4 AND rowid > "
                              ":after AND rowid <= :upto ORDER BY rowid")
                   .arg(l.table, l.targets.join(QStringLiteral(", ")), l.values.join(QStringLiteral(", ")), scope));
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            QVariant upto = std::numeric_limits<qint64>::max();
            if (batched) {
                bindScope(last);
                last.bindValue(QStringLiteral(":after"), after);
                if (!last.exec() || !last.next())
                    fail(last.lastError());
                upto = last.value(0);
                last.finish();
                if (upto.isNull())
                    break;
            }
            bindScope(copy);
            copy.bindValue(QStringLiteral(":after"), after);
            copy.bindValue(QStringLiteral(":upto"), upto);
            if (!copy.exec())
                fail(copy.lastError());
            out.rows += copy.numRowsAffected();
            if (!batched)
                break;
            after = upto.toLongLong();
            if (!progress(out.rows, total)) {
                out.cancelled = true;
                break;
            }
        }
        last = QSqlQuery();
        copy = QSqlQuery();
        if (out.cancelled) {
            d.rollback();
        } else if (!d.commit()) {
            fail(d.lastError());
        }
        QSqlQuery detach(d);
        detach.exec(QStringLiteral("DETACH DATABASE m"));
    }
}

// The server's rows, one at a time, into the export file through its own connection: one prepared
// insert in one transaction, the texts trimmed here as the file's copy trims them in the engine.
void fillFromServer(const QString& path, const QString& mainDatabase, const Layout& l, const QString& county,
                    const QString& school, const Progress& progress, ExportOutcome& out) {
    const QString scope = school.isEmpty() ? QStringLiteral("substr(%1,3,4) = :c").arg(l.key)
                                           : QStringLiteral("substr(%1,3,8) = :cs").arg(l.key);
    const db::Params params{school.isEmpty() ? db::Params::value_type{QStringLiteral(":c"), county}
                                             : db::Params::value_type{QStringLiteral(":cs"), county + school}};
    QSqlDatabase d = db::connection(path);
    buildQuietly(path);
    sqlite3* h = handleOf(d, path);
    if (!d.transaction())
        fail(d.lastError());
    db::execute(path, l.createSql);
    // The share done needs the whole (the window's bar); a batch job does without it.
    const qint64 total =
        progress
            ? db::scalar(mainDatabase, QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(l.table, scope), params)
                  .toLongLong()
            : 0;
    QStringList marks;
    for (qsizetype i = 0; i < l.targets.size(); ++i)
        marks << QStringLiteral("?");
    const QByteArray insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(l.table, l.targets.join(QStringLiteral(", ")), marks.join(QLatin1Char(',')))
                                     .toUtf8();
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(h, insertSql.constData(), -1, &insert, nullptr) != SQLITE_OK)
        failIn(h);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(insert, sqlite3_finalize);
    const int batch = 5000;
    {
        // In the order of the key, as the file's copy goes by rowid.
        db::pq::Rows rows(mainDatabase,
                          QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY rowid")
                              .arg(l.targets.join(QStringLiteral(", ")), l.table, scope),
                          params);
        while (rows.next()) {
            for (int c = 0; c < static_cast<int>(l.takes.size()); ++c) {
                const Take t = l.takes[c];
                int rc = SQLITE_OK;
                if (t == Take::Number) {
                    rc = rows.isNull(c) ? sqlite3_bind_null(insert, c + 1)
                                        : sqlite3_bind_int64(insert, c + 1, rows.integer(c));
                } else {
                    // A NULL text is written as the empty text.
                    std::string_view v = rows.isNull(c) ? std::string_view() : rows.text(c);
                    if (t == Take::Trimmed)
                        v = trimmedText(v);
                    rc = sqlite3_bind_text(insert, c + 1, v.data() ? v.data() : "", static_cast<int>(v.size()),
                                           SQLITE_STATIC);
                }
                if (rc != SQLITE_OK)
                    failIn(h);
            }
            if (sqlite3_step(insert) != SQLITE_DONE)
                failIn(h);
            sqlite3_reset(insert);
            ++out.rows;
            if (progress && out.rows % batch == 0 && !progress(out.rows, total)) {
                out.cancelled = true;
                break;
            }
        }
    }
    if (!out.cancelled && progress && out.rows % batch != 0 && !progress(out.rows, total))
        out.cancelled = true;
    if (out.cancelled) {
        d.rollback();
        return;
    }
    if (!d.commit())
        fail(d.lastError());
}

} // namespace

} // namespace exchange
