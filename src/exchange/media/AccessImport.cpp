#include "exchange/media/AccessImport.h"

#include "base/DbError.h"
#include "exchange/Texts.h"
#include "exchange/media/TestNumberSet.h"
#include "formats/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/pg/Pq.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace exchange {

namespace {

const QString kTable = QStringLiteral("学生表");
const QString kSubNumber = QStringLiteral("学业水平测试副号");
const QString kTestNumber = QStringLiteral("学业水平测试号");

// What the first reading of the source tells: each row's SubNumber (for the order) and TestNumber
// (for the duplicate look-up), in file order.
struct SourceKeys {
    QList<formats::AccessValue> sub, number;
};

// The rows to write and their places: for each row in file order its rank among the rows kept, in
// SubNumber order (ascending, NULLs first, as the engine's order by does; equal keys keep their
// file order), or -1 for a row whose TestNumber 学生表 or an earlier row holds already.
struct Plan {
    std::vector<qint64> rank;
    qint64 kept = 0;
};

Plan planRows(const SourceKeys& keys, TestNumberSet existing) {
    const qint64 total = keys.sub.size();
    Plan plan;
    plan.rank.assign(size_t(total), -1);
    std::vector<qint64> order;
    order.reserve(size_t(total));
    for (qint64 i = 0; i < total; ++i)
        if (keys.number[i].isNull() || !isDuplicate(existing, keys.number[i].toText()))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) {
        const formats::AccessValue& x = keys.sub[a];
        const formats::AccessValue& y = keys.sub[b];
        if (x.isNull() || y.isNull())
            return x.isNull() && !y.isNull();
        return x.toText() < y.toText();
    });
    for (size_t i = 0; i < order.size(); ++i)
        plan.rank[size_t(order[i])] = qint64(i);
    plan.kept = qint64(order.size());
    return plan;
}

// Another program changed the file between the two readings when a row's numbers differ.
bool sameKeys(const formats::AccessRow& row, const SourceKeys& keys, qint64 index) {
    const auto same = [](const formats::AccessValue& a, const formats::AccessValue& b) {
        return a.isNull() == b.isNull() && a.toText() == b.toText();
    };
    return index < keys.sub.size() && same(row.at(1), keys.sub[index]) && same(row.at(0), keys.number[index]);
}

// Columns whose target is text take numbers as the engine's text of them.
QVariant textValue(const formats::AccessValue& v) {
    switch (v.kind) {
    case formats::AccessValue::Kind::Null:
        return QVariant(QMetaType(QMetaType::QString));
    case formats::AccessValue::Kind::Text:
        // An empty text stays an empty text, never NULL.
        return v.text.isNull() ? QVariant(QStringLiteral("")) : QVariant(v.text);
    default:
        return v.toText();
    }
}

QVariant anyValue(const formats::AccessValue& v) {
    if (v.kind == formats::AccessValue::Kind::Text)
        return textValue(v);
    return v.toVariant();
}

// A value in the COPY form of the column's type, or the file engine's refusal of it in its own
// words (its STRICT columns take an integer or a blob only), so that the operator reads the same.
QString serverField(const formats::AccessValue& v, bool integerColumn, bool blobColumn, const QString& column) {
    using Kind = formats::AccessValue::Kind;
    if (v.kind == Kind::Null)
        return {};
    static const char* const kNames[] = {"NULL", "TEXT", "INTEGER", "REAL", "BLOB"};
    const auto refuse = [&](const char* type) {
        return DbError(QStringLiteral("cannot store %1 value in %2 column 学生表.%3")
                           .arg(QLatin1String(kNames[int(v.kind)]), QLatin1String(type), column));
    };
    if (blobColumn) {
        if (v.kind != Kind::Bytes)
            throw refuse("BLOB");
        return QStringLiteral("\\x") + QString::fromLatin1(v.bytes.toHex());
    }
    if (!integerColumn)
        return textValue(v).toString();
    switch (v.kind) {
    case Kind::Integer:
        return QString::number(v.integer);
    case Kind::Double:
        if (v.real == std::floor(v.real) && std::abs(v.real) < 9.2e18)
            return QString::number(qint64(v.real));
        throw refuse("INTEGER");
    case Kind::Text: {
        static const QRegularExpression whole(QStringLiteral("^\\s*([+-]?[0-9]+)(?:\\.0*)?\\s*$"));
        const QRegularExpressionMatch m = whole.match(v.text);
        if (m.hasMatch())
            return m.captured(1);
        throw refuse("INTEGER");
    }
    default:
        throw refuse("INTEGER");
    }
}

// U+0000 in a text cannot be typed, the server cannot hold it and the file engine ends a text at
// it: refused on either engine, naming the record and the column.
void refuseZeroCharacter(const formats::AccessRow& row, const QStringList& columns, qint64 record) {
    for (int c = 0; c < columns.size(); ++c) {
        if (row[c].kind != formats::AccessValue::Kind::Text || !row[c].text.contains(QChar(0)))
            continue;
        const QString t = row.at(0).isNull() ? QString() : row.at(0).toText();
        throw DbError(texts::recordPlace(record, t.contains(QChar(0)) ? QString() : t) + QStringLiteral("：") +
                      texts::zeroCharacter(columns[c]));
    }
}

[[noreturn]] void fail(const QSqlError& e) {
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.text();
    throw DbError(t, e.nativeErrorCode().toInt());
}

} // namespace

QStringList accessImportColumns();

namespace {

// The same on the county server: the rows go in with one COPY in one transaction. Each takes the
// key its place in SubNumber order gives it among keys drawn from the table's own sequence, so a
// desk saving meanwhile never takes one of them.
ImportOutcome accessOnServer(const QString& mainDatabase, const QString& sourcePath, const ImportSink& sink,
                             const formats::AccessLimits& limits, const SourceKeys& keys) {
    const QStringList columns = accessImportColumns();
    const qint64 total = keys.sub.size();
    ImportOutcome out;
    try {
        db::pq::Transaction tx(mainDatabase, db::pq::Transaction::Hold::Candidates);
        const Plan plan = planRows(keys, storedTestNumbers(mainDatabase));
        const std::vector<qint64>& rank = plan.rank;
        std::vector<qint64> ids;
        ids.reserve(size_t(plan.kept));
        {
            db::pq::Rows r(mainDatabase,
                           QStringLiteral("SELECT nextval(pg_get_serial_sequence('学生表', '序号')) FROM "
                                          "generate_series(1, :n::bigint)"),
                           {{QStringLiteral(":n"), plan.kept}});
            while (r.next())
                ids.push_back(r.integer(0));
        }
        std::sort(ids.begin(), ids.end());
        const int photo = int(columns.indexOf(QStringLiteral("电子照片")));
        const int klass = int(columns.indexOf(QStringLiteral("班级")));
        qint64 index = 0;
        {
            db::pq::CopyIn copy(mainDatabase, kTable, QStringList{QStringLiteral("序号")} + columns);
            formats::readAccessRows(
                sourcePath, kTable, columns, {},
                [&](const formats::AccessRow& row) {
                    if (!sameKeys(row, keys, index))
                        throw DbError(texts::accessChanged(sourcePath));
                    refuseZeroCharacter(row, columns, index + 1);
                    if (rank[size_t(index)] < 0) {
                        if (sink.memoLine)
                            sink.memoLine(texts::recordDuplicate(index + 1));
                        ++out.rejected;
                    } else {
                        copy.field(QString::number(ids[size_t(rank[size_t(index)])]));
                        for (int c = 0; c < columns.size(); ++c)
                            copy.field(serverField(row[c], c == klass, c == photo, columns[c]));
                        copy.endRow();
                        ++out.inserted;
                    }
                    ++index;
                    if (sink.progress && !sink.progress(index, total)) {
                        out.cancelled = true;
                        return false;
                    }
                    return true;
                },
                limits);
            if (out.cancelled) {
                out.inserted = 0;
                out.finalMessage = texts::kImportCancelledNothing;
                return out;
            }
            if (index != total)
                throw DbError(texts::accessChanged(sourcePath));
            copy.finish();
        }
        tx.commit();
    } catch (const DbError& e) {
        // All or nothing, so a re-run after a failure starts from the table as it was.
        throw DbError(texts::nothingImported(importReason(e.message())), e.code());
    }
    out.finalMessage = texts::kImportDone;
    return out;
}

} // namespace

QStringList accessImportColumns() {
    return {QStringLiteral("学业水平测试号"), QStringLiteral("学业水平测试副号"),
            QStringLiteral("姓名"),           QStringLiteral("身份证号"),
            QStringLiteral("性别"),           QStringLiteral("籍贯"),
            QStringLiteral("家庭住址"),       QStringLiteral("联系电话"),
            QStringLiteral("中考成绩"),       QStringLiteral("电子照片"),
            QStringLiteral("班级"),           QStringLiteral("备注")};
}

ImportOutcome importAccess(const QString& mainDatabase, const QString& sourcePath, const ImportSink& sink,
                           const formats::AccessLimits& limits) {
    if (!QFileInfo(sourcePath).isFile())
        throw DbError(formats::texts::fileMissing(sourcePath));
    const QStringList columns = accessImportColumns();

    // First pass: the SubNumbers and TestNumbers alone, for the order and the duplicate look-up.
    // Rows then arrive in file order and each is written under the 序号 its place in SubNumber
    // order gives it, so the photos are read once and never held all at once.
    SourceKeys keys;
    try {
        formats::readAccessRows(
            sourcePath, kTable, {kSubNumber, kTestNumber}, {},
            [&](const formats::AccessRow& row) {
                keys.sub.append(row.at(0));
                keys.number.append(row.at(1));
                return true;
            },
            limits);
    } catch (const DbError& e) {
        throw DbError(texts::nothingImported(e.message()), e.code());
    }
    const qint64 total = keys.sub.size();

    if (db::onServer(mainDatabase))
        return accessOnServer(mainDatabase, sourcePath, sink, limits, keys);

    QSqlDatabase d = db::connection(mainDatabase);
    // The write lock from the start, as every writer of 学生表 takes it: the keys read next stay the
    // next ones, and no save gives a number meanwhile.
    db::beginWrite(mainDatabase);
    ImportOutcome out;
    try {
        const Plan plan = planRows(keys, storedTestNumbers(mainDatabase));
        const std::vector<qint64>& rank = plan.rank;
        // The next 序号 as the table's own numbering would give it.
        qint64 base =
            db::scalar(mainDatabase, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM 学生表")).toLongLong();
        if (db::scalar(mainDatabase,
                       QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"))
                .toInt() > 0) {
            const QVariant seq =
                db::scalar(mainDatabase, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = :t"),
                           {{QStringLiteral(":t"), kTable}});
            base = std::max(base, seq.toLongLong());
        }
        QSqlQuery ins(d);
        QStringList marks(columns.size() + 1, QStringLiteral("?"));
        if (!ins.prepare(QStringLiteral("INSERT INTO 学生表 (rowid, ") + columns.join(QStringLiteral(", ")) +
                         QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')')))
            fail(ins.lastError());
        const int photo = int(columns.indexOf(QStringLiteral("电子照片")));
        const int klass = int(columns.indexOf(QStringLiteral("班级")));
        qint64 index = 0;
        formats::readAccessRows(
            sourcePath, kTable, columns, {},
            [&](const formats::AccessRow& row) {
                if (!sameKeys(row, keys, index))
                    throw DbError(texts::accessChanged(sourcePath));
                refuseZeroCharacter(row, columns, index + 1);
                if (rank[size_t(index)] < 0) {
                    if (sink.memoLine)
                        sink.memoLine(texts::recordDuplicate(index + 1));
                    ++out.rejected;
                } else {
                    ins.bindValue(0, base + 1 + rank[size_t(index)]);
                    for (int c = 0; c < columns.size(); ++c)
                        ins.bindValue(c + 1, (c == photo || c == klass) ? anyValue(row[c]) : textValue(row[c]));
                    if (!ins.exec())
                        fail(ins.lastError());
                    ++out.inserted;
                }
                ++index;
                if (sink.progress && !sink.progress(index, total)) {
                    out.cancelled = true;
                    return false;
                }
                return true;
            },
            limits);
        if (!out.cancelled && index != total)
            throw DbError(texts::accessChanged(sourcePath));
    } catch (const DbError& e) {
        // All or nothing, so a re-run after a failure starts from the table as it was.
        d.rollback();
        throw DbError(texts::nothingImported(importReason(e.message())), e.code());
    } catch (...) {
        d.rollback();
        throw;
    }
    if (out.cancelled) {
        d.rollback();
        out.inserted = 0;
        out.finalMessage = texts::kImportCancelledNothing;
        return out;
    }
    if (!d.commit()) {
        const QSqlError e = d.lastError();
        d.rollback();
        fail(e);
    }
    out.finalMessage = texts::kImportDone;
    return out;
}

} // namespace exchange
