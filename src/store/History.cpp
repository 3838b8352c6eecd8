/*
 * Reads the change records of one candidate from the server's history table and turns them into
 * lines of text. forCandidate queries the rows and passes each row's old and new JSON through
 * changesOf, which reduces them to the fields that differ; lines then joins each entry into one
 * string. Records exist only under the PostgreSQL engine, so kept is the test to make before
 * asking.
 */
#include "store/History.h"

#include "base/DbError.h"
#include "store/Backup.h"
#include "store/Engine.h"
#include "store/pg/PgCalls.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace history {

namespace {

// Null and the empty string get different words, so a change from one to the other stays visible.
QString shown(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("（空）");
    if (v.isDouble())
        return QString::number(v.toInteger());
    return v.toString().isEmpty() ? QStringLiteral("（空字符串）") : v.toString();
}

// The columns of 学生表 in the layout's order, the key left out.
const QStringList& order() {
    return backup::columns().first();
}

// Text that is empty or not a JSON object parses to an empty object, so a row with one side lists
// that side's non-null values without an arrow. With both sides, 1 becoming 2 under key A gives
// “A：1 → 2”.
QStringList changesOf(const QString& before, const QString& after) {
    const QJsonObject o = QJsonDocument::fromJson(before.toUtf8()).object();
    const QJsonObject n = QJsonDocument::fromJson(after.toUtf8()).object();
    QStringList keys = order();
    // Keys outside the current layout go after it, so values recorded under other columns still
    // show.
    for (const QJsonObject* j : {&o, &n})
        for (const QString& k : j->keys())
            if (!keys.contains(k) && k != QLatin1String("序号"))
                keys << k;
    QStringList out;
    for (const QString& k : keys) {
        const bool inOld = o.contains(k), inNew = n.contains(k);
        if (inOld && inNew) {
            if (o.value(k) != n.value(k))
                out << QStringLiteral("%1：%2 → %3").arg(k, shown(o.value(k)), shown(n.value(k)));
        } else if (inNew && !n.value(k).isNull()) {
            out << QStringLiteral("%1：%2").arg(k, shown(n.value(k)));
        } else if (inOld && !o.value(k).isNull()) {
            out << QStringLiteral("%1：%2").arg(k, shown(o.value(k)));
        }
    }
    return out;
}

} // namespace

bool kept() {
    return db::engine() == db::Engine::Postgres;
}

QList<Entry> forCandidate(const QString& testNumber) {
    if (!kept())
        throw DbError(kOnFiles);
    return pgcalls::onServer([&] {
        using namespace pgcalls;
        PGconn* c = connection();
        // to_regclass yields null for a table that does not exist, where selecting from it would
        // raise an SQL error.
        if (value(c, "select to_regclass('\"学生表_历史\"') is not null") != QLatin1String("t"))
            throw DbError(kNotSetUp);
        Result r;
        // Matches the number as the row's present one, its former one or a member of its list,
        // oldest first.
        run(c, r,
            "select to_char(\"时间\", 'YYYY-MM-DD HH24:MI:SS'), \"用户\", \"主机\", \"操作\", \"原值\"::text, "
            "\"新值\"::text from \"学生表_历史\" where \"学业水平测试号\" = $1 or \"原学业水平测试号\" = $1 "
            "or (\"测试号们\" is not null and $1 = any(\"测试号们\")) order by \"时间\"",
            {testNumber.toUtf8()});
        QList<Entry> entries;
        for (int i = 0; i < r.rows(); ++i)
            entries.append({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), changesOf(r.text(i, 4), r.text(i, 5))});
        return entries;
    });
}

QStringList lines(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& e : entries)
        out << QStringLiteral("%1　%2@%3　%4　%5")
                   .arg(e.time, e.user, e.host, e.action, e.changes.join(QStringLiteral("；")));
    return out;
}

QString nothingFor(const QString& testNumber) {
    return QStringLiteral("没有考生“%1”的修改记录。").arg(testNumber);
}

} // namespace history
