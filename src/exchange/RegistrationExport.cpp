#include "exchange/RegistrationExport.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "exchange/Texts.h"
#include "store/Db.h"
#include "store/Engine.h"
#include "store/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

// Trimmed of codes 1 to 32 at both ends, NULL as the empty text. Only a value whose first or last
// byte is one of them goes through trim() with the whole set, which is slow; a UTF-8 byte below
// 0x21 is always such a character of its own.
QString trimmed(const QString& col) {
    return QStringLiteral("coalesce(CASE WHEN CAST(%1 AS BLOB) < x'21' OR substr(CAST(%1 AS BLOB), -1) < x'21' "
                          "THEN trim(%1, :blanks) ELSE %1 END, '')")
        .arg(col);
}
QString kept(const QString& col) {
    return QStringLiteral("coalesce(%1, '')").arg(col);
}

struct Layout {
    QString table;
    QString key;
    QStringList targets;
    QStringList values;
};

Layout layoutOf(ExamType type) {
    if (type == ExamType::Regular) {
        Layout l{QStringLiteral("学生表"), QStringLiteral("学业水平测试号"), {}, {}};
        for (const char* c :
             {"学业水平测试号", "学业水平测试副号", "姓名", "身份证号", "性别", "籍贯", "家庭住址", "联系电话"}) {
            l.targets << QString::fromUtf8(c);
            l.values << trimmed(QString::fromUtf8(c));
        }
        l.targets << QStringLiteral("中考成绩") << QStringLiteral("班级") << QStringLiteral("备注");
        l.values << kept(QStringLiteral("中考成绩")) << QStringLiteral("班级") << kept(QStringLiteral("备注"));
        return l;
    }
    Layout l{QStringLiteral("补考表"), QStringLiteral("学业水平测试副号"), {}, {}};
    for (const char* c : {"学业水平测试副号", "姓名", "身份证号", "语文补考", "数学补考", "外语补考", "科学补考",
                          "人文补考", "技术补考"}) {
        l.targets << QString::fromUtf8(c);
        l.values << trimmed(QString::fromUtf8(c));
    }
    l.targets << QStringLiteral("原测试副号");
    l.values << kept(QStringLiteral("原测试副号"));
    return l;
}

QString blanks() {
    QString b;
    for (char16_t c = 1; c <= 32; ++c)
        b += QChar(c);
    return b;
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

void fill(const QString& path, const QString& mainDatabase, const Layout& l, const QString& county,
          const QString& school, const std::function<bool(qint64, qint64)>& progress, ExportOutcome& out);

} // namespace

QString proposedExportName(ExamType type, const QString& county, const QString& school) {
    return county + school +
           (type == ExamType::Regular ? QStringLiteral("学业水平测试报名库2010年.mdb")
                                      : QStringLiteral("学业水平测试补考报名库2010年.mdb"));
}

ExportOutcome exportRegistration(const QString& mainDatabase, ExamType type, const QString& county,
                                 const QString& school, const QString& outFile,
                                 const std::function<bool(qint64, qint64)>& progress) {
    db::requireFileEngine(mainDatabase, QStringLiteral("数据导出"));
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
        fill(building, mainDatabase, l, county, school, progress, out);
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

void fill(const QString& path, const QString& mainDatabase, const Layout& l, const QString& county,
          const QString& school, const std::function<bool(qint64, qint64)>& progress, ExportOutcome& out) {
    {
        QSqlDatabase d = db::connection(path);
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
        db::execute(path, l.table == QStringLiteral("学生表") ? schema::studentTableSql() : makeupTableSql());
        qint64 total = 0;
        {
            QSqlQuery count = prepared(d, QStringLiteral("SELECT count(*) FROM m.%1 WHERE %2").arg(l.table, scope));
            bindScope(count);
            if (!count.exec() || !count.next())
                fail(count.lastError());
            total = count.value(0).toLongLong();
        }
        // Batches in rowid order, so that the window can show the share done and stop between them.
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
            bindScope(last);
            last.bindValue(QStringLiteral(":after"), after);
            if (!last.exec() || !last.next())
                fail(last.lastError());
            const QVariant upto = last.value(0);
            last.finish();
            if (upto.isNull())
                break;
            bindScope(copy);
            copy.bindValue(QStringLiteral(":after"), after);
            copy.bindValue(QStringLiteral(":upto"), upto);
            copy.bindValue(QStringLiteral(":blanks"), blanks());
            if (!copy.exec())
                fail(copy.lastError());
            out.rows += copy.numRowsAffected();
            after = upto.toLongLong();
            if (progress && !progress(out.rows, total)) {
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

} // namespace

} // namespace exchange
