#pragma once

#include "TempAppDir.h"
#include "base/AppDir.h"
#include "checking/Texts.h"
#include "store/Db.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

// A fresh candidate table and helpers to fill and read it. A null QVariant stands for NULL.
class CheckingTest : public AppDirTest {
protected:
    qlonglong add(const QVariant& testNumber, const QVariant& idNumber = QVariant(),
                  const QVariant& name = QVariant()) {
        return db::run(mainDb(),
                       "insert into 学生表 (学业水平测试号, 学业水平测试副号, 身份证号, 姓名, 籍贯, 班级, 备注) "
                       "values (:t, :s, :i, :n, :j, 3, :b)",
                       {{":t", testNumber},
                        {":s", testNumber.isNull()
                                   ? QVariant()
                                   : QVariant(testNumber.toString().left(10) + testNumber.toString().right(4))},
                        {":i", idNumber},
                        {":n", name},
                        {":j", QStringLiteral("青岚市")},
                        {":b", QStringLiteral("正常")}})
            .lastInsertId()
            .toLongLong();
    }

    // A column of one row as a second connection sees it: what is committed.
    QVariant stored(qlonglong row, const QString& column) {
        QVariant v;
        {
            QSqlDatabase d = testengine::otherConnection("verify");
            QSqlQuery q(d);
            q.prepare(testengine::sql(QStringLiteral("select %1 from 学生表 where rowid=:r").arg(column)));
            q.bindValue(":r", row);
            q.exec();
            if (q.next())
                v = q.value(0);
        }
        QSqlDatabase::removeDatabase("verify");
        return v;
    }

    // The lines of a press with only the given run, between its opening and closing line.
    static QStringList framed(int run, const QStringList& findings) {
        namespace t = checking::texts;
        return QStringList{t::kSeparator, t::kOpening[run - 1]} + findings +
               QStringList{t::kClosing[run - 1], t::kSeparator, t::kEnd};
    }
};

// While it stands, a commit on the AppDir's database fails: another program reads the file and
// holds its read lock (and this program waits for it only briefly), or the server refuses the
// written row at commit (a deferred check of the county's administrator).
class CommitRefused {
public:
    CommitRefused() {
        if (testengine::postgres()) {
            db::execute(appdir::mainDatabase(),
                        "create function refuse() returns trigger language plpgsql as $$ begin "
                        "raise exception 'refused at commit'; end $$; create constraint trigger refuse after update "
                        "on 学生表 deferrable initially deferred for each row execute function refuse()");
            return;
        }
        db::execute(appdir::mainDatabase(), "PRAGMA busy_timeout=100");
        QSqlDatabase other = testengine::otherConnection("other program");
        m_hold = QSqlQuery(other);
        m_hold.exec("begin");
        m_hold.exec("select count(*) from 学生表"); // its read lock stays until it ends
        m_hold.finish();
    }
    ~CommitRefused() {
        if (testengine::postgres()) {
            db::execute(appdir::mainDatabase(), "drop trigger refuse on 学生表");
            return;
        }
        m_hold.exec("rollback");
        m_hold = QSqlQuery();
        QSqlDatabase::removeDatabase("other program");
        db::execute(appdir::mainDatabase(), "PRAGMA busy_timeout=3000");
    }
    CommitRefused(const CommitRefused&) = delete;
    CommitRefused& operator=(const CommitRefused&) = delete;
    // The engine's words for the refusal.
    static QString message() {
        return testengine::postgres() ? QStringLiteral("refused at commit") : QStringLiteral("database is locked");
    }

private:
    QSqlQuery m_hold;
};
