#include "exchange/AccessImport.h"

#include "base/DbError.h"
#include "exchange/Texts.h"
#include "formats/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <numeric>

namespace exchange {

namespace {

const QString kTable = QStringLiteral("学生表");
const QString kSubNumber = QStringLiteral("学业水平测试副号");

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

[[noreturn]] void fail(const QSqlError& e) {
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.text();
    throw DbError(t, e.nativeErrorCode().toInt());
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
    db::requireFileEngine(mainDatabase, QStringLiteral("数据导入"));
    if (!QFileInfo(sourcePath).isFile())
        throw DbError(formats::texts::fileMissing(sourcePath));
    const QStringList columns = accessImportColumns();

    // First pass: the SubNumbers alone, for the order. Rows then arrive in file order and each is
    // written under the 序号 its place in SubNumber order gives it, so the photos are read once
    // and never held all at once.
    QList<formats::AccessValue> keys;
    try {
        formats::readAccessRows(
            sourcePath, kTable, {kSubNumber}, {},
            [&](const formats::AccessRow& row) {
                keys.append(row.at(0));
                return true;
            },
            limits);
    } catch (const DbError& e) {
        throw DbError(texts::nothingImported(e.message()), e.code());
    }
    const qint64 total = keys.size();
    std::vector<qint64> order(static_cast<size_t>(total));
    std::iota(order.begin(), order.end(), 0);
    // Ascending, NULLs first, as the engine's order by does; equal keys keep their file order.
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) {
        const formats::AccessValue& x = keys[a];
        const formats::AccessValue& y = keys[b];
        if (x.isNull() || y.isNull())
            return x.isNull() && !y.isNull();
        return x.toText() < y.toText();
    });
    std::vector<qint64> rank(static_cast<size_t>(total));
    for (qint64 i = 0; i < total; ++i)
        rank[size_t(order[size_t(i)])] = i;

    QSqlDatabase d = db::connection(mainDatabase);
    if (!d.transaction())
        fail(d.lastError());
    ImportOutcome out;
    try {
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
                // Another program changed the file between the two readings.
                if (index >= total || row.at(1).isNull() != keys[index].isNull() ||
                    row.at(1).toText() != keys[index].toText())
                    throw DbError(texts::accessChanged(sourcePath));
                ins.bindValue(0, base + 1 + rank[size_t(index)]);
                for (int c = 0; c < columns.size(); ++c)
                    ins.bindValue(c + 1, (c == photo || c == klass) ? anyValue(row[c]) : textValue(row[c]));
                if (!ins.exec())
                    fail(ins.lastError());
                ++index;
                ++out.inserted;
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
        // All or nothing: without a duplicate look-up a re-run would double a half-landed import.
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
