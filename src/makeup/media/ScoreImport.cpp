#include "makeup/media/ScoreImport.h"

#include "base/DbError.h"
#include "base/EngineMessages.h"
#include "base/Files.h"
#include "formats/AccessReader.h"
#include "formats/Texts.h"
#include "makeup/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/pg/Pq.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <cerrno>
#include <cmath>

namespace scores {

namespace {

const QString kSource = QStringLiteral("学生表");

QString quoted(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A value as the file's engine stores it in a column of that kind (成绩表 keeps its rows' types
// loosely), in the COPY form of the server's column.
QString serverField(const formats::AccessValue& v, bool integerColumn) {
    using Kind = formats::AccessValue::Kind;
    switch (v.kind) {
    case Kind::Null:
        return {};
    case Kind::Double:
        if (integerColumn && v.real == std::floor(v.real) && std::abs(v.real) < 9.2e18)
            return QString::number(qint64(v.real));
        {
            // SQLite's text of a real keeps a decimal point: 90.0, 1.0e+20.
            QString t = QString::number(v.real, 'g', 15);
            if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1String("inf")) &&
                !t.contains(QLatin1String("nan"))) {
                const qsizetype e = t.indexOf(QLatin1Char('e'));
                t.insert(e < 0 ? t.size() : e, QLatin1String(".0"));
            }
            return t;
        }
    default:
        return v.toText();
    }
}

// On the county server: one COPY in one transaction; a refused row is named by its place in the file.
int importOnServer(const QString& mainDb, const formats::AccessTable& table, const QStringList& targets,
                   const QList<bool>& integer) {
    db::pq::Transaction tx(mainDb);
    try {
        db::pq::CopyIn copy(mainDb, QStringLiteral("成绩表"), targets);
        for (const formats::AccessRow& row : table.rows) {
            for (qsizetype c = 0; c < row.size(); ++c)
                copy.field(serverField(row[c], integer.value(c)));
            copy.endRow();
        }
        copy.finish();
    } catch (const DbError& e) {
        // A connection the server ended names its line too: that is no refused row.
        const int line = e.kind() == DbError::Kind::ConnectionLost ? 0 : db::pq::copyLine(e.message());
        if (line <= 0)
            throw;
        throw DbError(makeup::scoreRowRefused(line, engine::forImport(db::pq::sqliteWords(e.message()))));
    }
    // Keys given by the file: the table's own numbering goes on after them.
    if (targets.contains(QStringLiteral("序号")))
        db::run(mainDb, QStringLiteral("SELECT setval(pg_get_serial_sequence('成绩表', '序号'), max(序号)) FROM 成绩表 "
                                       "HAVING max(序号) IS NOT NULL"));
    tx.commit();
    return static_cast<int>(table.rows.size());
}

// For each column of the file, the column of 成绩表 that takes it (names match without regard to
// letter case, as the file's engine matches them). A column 成绩表 lacks refuses the whole file.
QStringList targetsFor(const QString& mainDb, const QStringList& sourceColumns, QList<bool>* integer = nullptr) {
    QList<bool> kinds;
    QStringList own;
    for (const db::Column& c : db::tableColumns(mainDb, QStringLiteral("成绩表"))) {
        own << c.name;
        kinds << c.integer;
    }
    if (own.isEmpty())
        throw DbError(QStringLiteral("主数据库中没有成绩表。"));
    QStringList targets;
    for (const QString& c : sourceColumns) {
        qsizetype i = -1;
        for (qsizetype k = 0; k < own.size() && i < 0; ++k)
            if (own[k].compare(c, Qt::CaseInsensitive) == 0)
                i = k;
        if (i < 0)
            throw DbError(makeup::unknownColumn(c));
        targets << own[i];
        if (integer)
            integer->append(kinds[i]);
    }
    return targets;
}

// An Access file, or one of the system's own files: read under the reader's limits (a 学生表 that is
// a view or a virtual table is refused), then written in one transaction, so that a failure leaves
// 成绩表 as it was.
int importTable(const QString& mainDb, const QString& path) {
    if (!formats::listAccessTables(path).contains(kSource))
        throw DbError(makeup::noStudentTable(path));
    const formats::AccessTable table = formats::readAccessTable(path, kSource);
    // A column the reader cannot give (a calculated grade, a type it does not know) would arrive
    // as NULLs, and the make-up table would miss its D grades: the file is refused by the column.
    if (!table.leftOut.isEmpty())
        throw DbError(formats::texts::accessColumnUnreadable(path, kSource, table.leftOut.first().first,
                                                             table.leftOut.first().second));
    // U+0000 cannot be typed, the server cannot hold it and the file engine ends a text at it:
    // refused on either engine before anything is written.
    for (qsizetype r = 0; r < table.rows.size(); ++r)
        for (qsizetype c = 0; c < table.rows[r].size(); ++c)
            if (table.rows[r][c].kind == formats::AccessValue::Kind::Text && table.rows[r][c].text.contains(QChar(0)))
                throw DbError(makeup::scoreRowRefused(r + 1, makeup::zeroCharacter(table.columns.value(c))));
    QList<bool> integer;
    const QStringList targets = targetsFor(mainDb, table.columns, &integer);
    if (db::onServer(mainDb))
        return importOnServer(mainDb, table, targets, integer);
    QStringList to, marks;
    for (const QString& t : targets) {
        to << quoted(t);
        marks << QStringLiteral("?");
    }
    // The rows go in together, as the one statement of an attached file does.
    QSqlDatabase d = db::connection(mainDb);
    if (!d.transaction())
        throw DbError(QStringLiteral("无法开始写入成绩表。"));
    try {
        QSqlQuery q(d);
        if (!q.prepare(db::dialect::forPath(mainDb, QStringLiteral("INSERT INTO 成绩表 (%1) VALUES (%2)")
                                                        .arg(to.join(QLatin1Char(',')), marks.join(QLatin1Char(','))))))
            throw DbError(db::errorText(q));
        qint64 record = 0;
        for (const formats::AccessRow& row : table.rows) {
            ++record;
            for (const formats::AccessValue& v : row)
                q.addBindValue(v.toVariant());
            if (!q.exec())
                throw DbError(makeup::scoreRowRefused(record, engine::forImport(db::errorText(q))));
        }
        q.finish();
        if (!d.commit())
            throw DbError(QStringLiteral("无法写入成绩表。"));
    } catch (...) {
        d.rollback();
        throw;
    }
    return static_cast<int>(table.rows.size());
}

} // namespace

bool hasRows(const QString& mainDb) {
    return !db::scalar(mainDb, QStringLiteral("SELECT 1 FROM 成绩表 LIMIT 1")).isNull();
}

backup::Made clear(const QString& mainDb) {
    backup::Made before;
    if (hasRows(mainDb))
        before = backup::beforeDestructive(QStringLiteral("清空成绩表"));
    db::execute(mainDb, QStringLiteral("delete from 成绩表"));
    return before;
}

FileKind kindOf(const QString& path) {
    QFile f(path);
    if (!QFileInfo(path).isFile())
        return FileKind::Missing;
    if (!files::openForReading(f).isEmpty())
        return FileKind::Other;
    const QByteArray head = f.read(32);
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return FileKind::Sqlite;
    if (head.size() >= 19 && head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
        (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB"))
        return FileKind::Jet;
    return FileKind::Other;
}

int import(const QString& mainDb, const QString& path) {
    switch (kindOf(path)) {
    case FileKind::Missing:
        // A device, a pipe or a folder is there, but is no file.
        if (const QString why = files::readableProblem(path); !why.isEmpty() && why != files::reason(ENOENT))
            throw DbError(makeup::unreadableScoreFile(path, why));
        throw DbError(makeup::scoreFileMissing(path));
    case FileKind::Jet:
    case FileKind::Sqlite:
        return importTable(mainDb, path);
    case FileKind::Other:
        break;
    }
    throw DbError(makeup::notADatabase(path));
}

} // namespace scores
