#include "makeup/Makeup.h"

#include "base/DbError.h"
#include "makeup/Texts.h"
#include "store/Engine.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace makeup {

namespace {

struct Row {
    QVariant values[3]; // SubNumber, name, IdNumber, as read
    QString marks[kSubjects.size()];
};

// Every row of 成绩表 that has a subject to re-sit, read whole before anything is written.
QList<Row> makeupRows(const QString& mainDb) {
    QStringList grades;
    for (const Subject& s : kSubjects)
        grades << QString::fromUtf8(s.grade);
    QSqlQuery q = db::run(mainDb,
                          // In the table's order on either engine: the server reads a changed row at the end.
                          QStringLiteral("SELECT 学业水平测试副号, 姓名, 身份证号, %1 FROM 成绩表 ORDER BY 序号")
                              .arg(grades.join(QLatin1Char(','))));
    QList<Row> rows;
    while (q.next()) {
        Row r;
        bool any = false;
        for (size_t i = 0; i < kSubjects.size(); ++i) {
            r.marks[i] = markFor(q.value(static_cast<int>(3 + i)));
            any = any || !r.marks[i].isEmpty();
        }
        if (!any)
            continue;
        // Taken as text, untrimmed; NULL stays NULL.
        for (int c = 0; c < 3; ++c) {
            const QVariant v = q.value(c);
            r.values[c] = v.isNull() ? QVariant() : QVariant(v.toString());
        }
        rows << r;
    }
    q.finish();
    return rows;
}

} // namespace

QString markFor(const QVariant& grade) {
    return !grade.isNull() && grade.toString() == QLatin1String("D") ? kMark : QString();
}

bool filled(const QString& mainDb) {
    return !db::scalar(mainDb, QStringLiteral("select 1 from 补考表 limit 1")).isNull();
}

QString captionFor(bool isFilled) {
    return isFilled ? kFilledCaption : kEmptyCaption;
}

int generate(const QString& mainDb, Path path, backup::Made* before) {
    if (path == Path::Replace && filled(mainDb)) {
        backup::Made m = backup::beforeDestructive(QStringLiteral("重新生成补考表"));
        if (before)
            *before = m;
    }
    const QList<Row> rows = makeupRows(mainDb);
    QStringList marks;
    for (const Subject& s : kSubjects)
        marks << QString::fromUtf8(s.mark);
    QSqlDatabase d = db::connection(mainDb);
    // The deletion and the inserts stand or fall together: a failed generation keeps the rows,
    // edited ones included, that the table had.
    if (!d.transaction())
        throw DbError(QStringLiteral("无法开始写入补考表。"));
    try {
        QSqlQuery q(d);
        if (path == Path::Replace && !q.exec(QStringLiteral("delete from 补考表")))
            throw DbError(db::errorText(q));
        if (!q.prepare(
                db::dialect::forPath(mainDb, QStringLiteral("INSERT INTO 补考表 (学业水平测试副号, 姓名, 身份证号, %1) "
                                                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                                 .arg(marks.join(QStringLiteral(", "))))))
            throw DbError(db::errorText(q));
        for (const Row& r : rows) {
            for (const QVariant& v : r.values)
                q.addBindValue(v);
            // An empty mark is the empty text, never NULL.
            for (const QString& m : r.marks)
                q.addBindValue(m.isEmpty() ? QString(QLatin1String("")) : m);
            if (!q.exec())
                throw DbError(db::errorText(q));
        }
        q.finish();
        if (!d.commit())
            throw DbError(QStringLiteral("无法写入补考表。"));
    } catch (...) {
        d.rollback();
        throw;
    }
    return static_cast<int>(rows.size());
}

Clause schoolClause(const QString& unitCode) {
    return {QStringLiteral("where substr(学业水平测试副号,3,8) = :dw"), {{QStringLiteral(":dw"), unitCode}}};
}

} // namespace makeup
