#include "DbfWriter.h"
#include "TestEngine.h"
#include "XlsxWriter.h"
#include "base/AppDir.h"
#include "store/Backup.h"
#include "store/Db.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// One county's work done twice, on the SQLite files and on the county server, by the program itself
// (each step a run of the executable, as a batch job does it): what the operator sees and what ends up
// in the tables and the files sent up must not tell the engines apart.
namespace {

const QString kProgram = QStringLiteral(XCBM_BINARY_DIR "/xcbm");

QString data(const QString& rel) {
    return QStringLiteral(XCBM_TEST_DATA "/") + rel;
}

class Desk {
public:
    explicit Desk(bool server) {
        if (server) {
            m_database = testengine::createDatabase();
            testengine::pointAppDirAt(m_dir.filePath(QStringLiteral("setup.ini")), m_database);
        }
    }
    ~Desk() {
        if (!m_database.isEmpty())
            testengine::dropDatabase(m_database);
    }
    QString home() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // A verb's exit status, standard output and standard error, the desk's own folder written <HOME>.
    QString run(const QStringList& args) const {
        QProcess p;
        p.setProgram(kProgram);
        p.setArguments(QStringList{QStringLiteral("--home"), home()} + args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start();
        if (!p.waitForFinished(120000))
            return QStringLiteral("did not finish: ") + args.join(QLatin1Char(' '));
        QString out =
            QStringLiteral("$ %1\nexit %2\n%3%4")
                .arg(args.join(QLatin1Char(' ')))
                .arg(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1)
                .arg(QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()));
        // The automatic backups' names carry the time they were taken.
        static const QRegularExpression taken(QStringLiteral("CSBMK-\\d{8}-\\d{6}(?:-\\d+)?\\.mdb"));
        return out.replace(home(), QStringLiteral("<HOME>")).replace(taken, QStringLiteral("CSBMK-<TIME>.mdb"));
    }

private:
    QTemporaryDir m_dir;
    QString m_database;
};

// The rows of a table in a fixed order, each value as text (a picture as its digest). The key 序号
// is left out: a server's identity may skip the numbers of a rolled-back insert.
QStringList rowsOf(const QString& path, const QString& table, const QString& order) {
    QStringList lines;
    QSqlQuery q = db::run(path, QStringLiteral("select * from %1 order by %2").arg(table, order));
    while (q.next()) {
        QStringList values;
        const QSqlRecord r = q.record();
        for (int c = 0; c < r.count(); ++c) {
            if (r.fieldName(c) == QStringLiteral("序号"))
                continue;
            const QVariant v = q.value(c);
            if (v.isNull())
                values << QStringLiteral("NULL");
            else if (v.typeId() == QMetaType::QByteArray)
                values << QString::fromLatin1(
                    QCryptographicHash::hash(v.toByteArray(), QCryptographicHash::Md5).toHex());
            else
                values << v.toString();
        }
        lines << r.fieldName(0) + QLatin1Char(':') + values.join(QLatin1Char('|'));
    }
    return lines;
}

QStringList tablesOf(const QString& path) {
    QStringList all;
    for (const char* t : {"学生表", "顺序号", "成绩表", "补考表"}) {
        const QString table = QString::fromUtf8(t);
        all << QStringLiteral("== ") + table;
        all << rowsOf(path, table, QStringLiteral("2, 序号"));
    }
    return all;
}

QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// What the operator saw at each step, the tables at the end, the export files' rows and the stub
// table's text.
struct Outcome {
    QStringList steps;
    QStringList tables;
    QStringList exported;
    QString stubs;
};

Outcome county(const Desk& d) {
    using namespace xlsxtest;
    Outcome o;
    const auto step = [&](const QStringList& args) { o.steps << d.run(args); };
    // A school's pool and three candidates registered at the desk.
    step({"pool-add", "--county", "1203", "--school", "0045", "--class", "5", "--from", "6", "--to", "40"});
    step({"register", "--year", "09", "--county", "1203", "--school", "0045", "--class", "5", "--name", "测试甲",
          "--gender", "女", "--id", "370102200802020026"});
    step({"register", "--year", "09", "--county", "1203", "--school", "0045", "--class", "5", "--name", "测试乙"});
    step({"register", "--year", "09", "--county", "1203", "--school", "0045", "--class", "5", "--name", "测试丙",
          "--number", "0006"});
    // Imports: an Access file of the system's layout, a workbook with a row to refuse and one to take,
    // a dBase table of another layout, and a file that is none of them.
    step({"import", data("access/registration_jet4.mdb")});
    const QString book = d.file(QStringLiteral("book.xlsx"));
    const std::vector<Cell> head{str("学业水平测试号"), str("姓名"),     str("籍贯"),     str("身份证号"),
                                 str("家庭住址"),       str("联系电话"), str("中考成绩"), str("班级")};
    const std::vector<std::vector<Cell>> rows{
        head,
        {str("091203004710001"), str("周九"), str("江苏南京"), str("11010520080501001X"), str("南京市鼓楼区"),
         str("13800000001"), number(512.5), str("7")},
        {str("091203004720002"), str("吴十"), str("江苏苏州"), str("110105200805010028"), str("苏州市"),
         str("13800000002"), number(498), str("7")}};
    save(book, workbook(rows));
    step({"import", book});
    const std::vector<std::vector<Cell>> refused{head,
                                                 {str("091203004810001"), str("一二三四五六七八九十一"), str("江苏"),
                                                  str("110105200805010036"), str("某地"), str("1"), number(1),
                                                  str("8")}};
    const QString bad = d.file(QStringLiteral("bad.xlsx"));
    save(bad, workbook(refused));
    step({"import", bad});
    step({"import", data("dbase/students_dbase5.dbf")});
    // A dBase table of school 0045: one candidate without a class, and two under one number in
    // class 9, the first of them with a blank in the name that run 6 takes out (the server keeps
    // the changed row at the end of its table). The stubs and the rosters list them in one order.
    const QString roster = d.file(QStringLiteral("roster.dbf"));
    QFile rosterFile(roster);
    rosterFile.open(QIODevice::WriteOnly);
    rosterFile.write(dbftest::table({{"091203004510031", "钱 七", "", "江苏", "", "", "500", "9"},
                                     {"091203004510031", "孙八", "", "江苏", "", "", "501", "9"},
                                     {"091203004520032", "赵九", "", "江苏", "", "", "502", ""}}));
    rosterFile.close();
    step({"import", roster});
    // A text holding a zero character is refused alike, naming its row and its column.
    const QString zero = d.file(QStringLiteral("zero.xlsx"));
    save(zero, workbook({head,
                         {str("091203004710003"), str(QStringLiteral("郑") + QChar(0) + QStringLiteral("十一")),
                          str("江苏"), str("110105200805010044"), str("某地"), str("1"), number(1), str("7")}}));
    step({"import", zero});
    step({"import", "--type", "xls", data("access/registration_jet4.mdb")});
    // A photo for one candidate, the eight runs, the summary.
    step({"photo-take", "09120300450001", "--picture", data("access/photo_large.jpg")});
    step({"check", "--runs", "1,2,3,4,5,6,7,8", "--log", d.file(QStringLiteral("check.log"))});
    step({"summary"});
    step({"summary", "--csv", d.file(QStringLiteral("summary.csv"))});
    // Scores, the make-up table, and the files sent up.
    step({"import-scores", data("access/scores_jet4.mdb")});
    step({"makeup"});
    step({"makeup"});
    step({"makeup", "--yes"});
    step({"export", "--type", "应届", "--county", "1203", "--out", d.file(QStringLiteral("county.mdb"))});
    step({"export", "--type", "应届", "--county", "1203", "--school", "0047", "--out",
          d.file(QStringLiteral("school.mdb"))});
    step({"export", "--type", "补考", "--county", "1203", "--out", d.file(QStringLiteral("makeup.mdb"))});
    step({"export", "--type", "应届", "--county", "9999", "--out", d.file(QStringLiteral("none.mdb"))});
    QDir().mkpath(d.file(QStringLiteral("photos")));
    step({"export-photos", "--county", "1203", "--to", d.file(QStringLiteral("photos"))});
    step({"missing-photos", "--type", "应届", "--county", "1203", "--school", "0045"});
    step({"missing-photos", "--type", "补考", "--county", "1203", "--school", "0045"});
    step({"print-stubs", "--pdf", d.file(QStringLiteral("stubs.pdf"))});
    step({"print-stubs", "--class", "5", "--pdf", d.file(QStringLiteral("class5.pdf"))});
    for (const char* f : {"check.log", "summary.csv"}) {
        QFile file(d.file(QString::fromUtf8(f)));
        o.steps << QString::fromUtf8(f) + QLatin1Char('\n') +
                       (file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex())
                                                       : QStringLiteral("missing"));
    }
    o.steps << QStringLiteral("photos: ") +
                   QDir(d.file(QStringLiteral("photos"))).entryList(QDir::Files).join(QLatin1Char(' '));

    appdir::setRoot(d.home());
    o.tables = tablesOf(appdir::mainDatabase());
    db::closeAll();
    for (const char* f : {"county.mdb", "school.mdb", "makeup.mdb", "none.mdb"}) {
        const QString path = d.file(QString::fromUtf8(f));
        // The same file, byte for byte (an empty one too).
        QFile bytes(path);
        o.exported << QStringLiteral("== ") + QString::fromUtf8(f) + QLatin1Char(' ') +
                          (bytes.open(QIODevice::ReadOnly)
                               ? QString::fromLatin1(
                                     QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Md5).toHex())
                               : QStringLiteral("missing"));
        if (!QFile::exists(path))
            continue;
        QSqlQuery tables =
            db::run(path, QStringLiteral("select name from sqlite_master where type='table' order by name"));
        QStringList names;
        while (tables.next())
            names << tables.value(0).toString();
        tables = QSqlQuery();
        for (const QString& t : names) {
            if (t.startsWith(QLatin1String("sqlite_")))
                continue;
            o.exported << QStringLiteral("-- ") + t << rowsOf(path, t, QStringLiteral("2, 序号"));
        }
    }
    db::closeAll();
    o.stubs = pdfText(d.file(QStringLiteral("stubs.pdf"))) + pdfText(d.file(QStringLiteral("class5.pdf")));
    return o;
}

TEST(BothEngines, OneCountysWorkGivesTheSameOutcomeOnTheFilesAndOnTheServer) {
    if (!testengine::missingCluster().isEmpty())
        GTEST_SKIP() << testengine::missingCluster().toStdString();
    const Desk files(false), server(true);
    const Outcome a = county(files);
    const Outcome b = county(server);
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (qsizetype i = 0; i < a.steps.size(); ++i)
        EXPECT_EQ(b.steps[i].toStdString(), a.steps[i].toStdString());
    EXPECT_EQ(b.tables.join(QLatin1Char('\n')).toStdString(), a.tables.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(b.exported.join(QLatin1Char('\n')).toStdString(), a.exported.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(b.stubs.toStdString(), a.stubs.toStdString());
    // The scenario did something on both: rows in every table, a photo on a stub, files sent up.
    EXPECT_GT(a.tables.size(), 20);
    EXPECT_TRUE(a.stubs.contains(QStringLiteral("测试甲")));
    EXPECT_TRUE(a.stubs.contains(QStringLiteral("赵九")));
    EXPECT_TRUE(a.steps.join(QLatin1Char('\n')).contains(QStringLiteral("中含有编码为0的字符")));
    EXPECT_GT(a.exported.size(), 10);
    EXPECT_TRUE(a.steps.last().contains(QStringLiteral("09120300450001.jpg")));
}

// Every table with its keys, as a restore must give it back.
QStringList keyedTablesOf(const QString& home) {
    appdir::setRoot(home);
    QStringList all;
    for (const char* t : {"学生表", "顺序号", "成绩表", "补考表"}) {
        const QString table = QString::fromUtf8(t);
        all << QStringLiteral("== ") + table;
        QSqlQuery q = db::run(appdir::mainDatabase(), QStringLiteral("select * from %1 order by 序号").arg(table));
        while (q.next()) {
            QStringList values;
            for (int c = 0; c < q.record().count(); ++c) {
                const QVariant v = q.value(c);
                values << (v.isNull() ? QStringLiteral("NULL")
                           : v.typeId() == QMetaType::QByteArray
                               ? QString::fromLatin1(QCryptographicHash::hash(v.toByteArray(), QCryptographicHash::Md5).toHex())
                               : v.toString());
            }
            all << values.join(QLatin1Char('|'));
        }
    }
    db::closeAll();
    return all;
}

QString newest(const Desk& d) {
    const QString dir = d.file(QStringLiteral("data/backup"));
    const QStringList names = backup::list(dir);
    return names.isEmpty() ? QString() : QDir(dir).filePath(names.first());
}

// A backup taken on either engine restores on the other: the same rows under the same keys, the
// numbering going on past them, and the next registration the same on both.
TEST(BothEngines, ABackupTakenOnEitherEngineRestoresOnTheOther) {
    if (!testengine::missingCluster().isEmpty())
        GTEST_SKIP() << testengine::missingCluster().toStdString();
    for (const bool fromServer : {false, true}) {
        const Desk source(fromServer), target(!fromServer);
        const auto steps = [](const Desk& d) {
            QStringList out;
            out << d.run({"pool-add", "--county", "1203", "--school", "0045", "--class", "5", "--from", "1", "--to", "30"});
            out << d.run({"register", "--year", "09", "--county", "1203", "--school", "0045", "--class", "5", "--name",
                          "测试甲", "--gender", "女", "--id", "370102200802020026"});
            out << d.run({"import", data("access/registration_jet4.mdb")});
            out << d.run({"import-scores", data("access/scores_jet4.mdb")});
            out << d.run({"makeup"});
            return out;
        };
        steps(source);
        // A key past the last row: the numbering must go on after it, not fill it again.
        appdir::setRoot(source.home());
        db::execute(appdir::mainDatabase(), QStringLiteral("delete from 学生表 where 序号 = (select max(序号) from 学生表)"));
        db::closeAll();
        const QStringList held = keyedTablesOf(source.home());
        const QString taken = source.run({"backup"});
        ASSERT_TRUE(taken.contains(QStringLiteral("exit 0"))) << taken.toStdString();
        const QString file = newest(source);
        ASSERT_FALSE(file.isEmpty());
        // The target holds other work, which the restore replaces after backing it up.
        target.run({"register", "--year", "09", "--county", "1299", "--school", "0001", "--class", "1", "--name", "别的",
                    "--number", "0001"});
        const QString restored = target.run({"restore", file, "--yes"});
        ASSERT_TRUE(restored.contains(QStringLiteral("exit 0"))) << restored.toStdString();
        EXPECT_TRUE(restored.contains(QStringLiteral("恢复前的数据已备份到"))) << restored.toStdString();
        EXPECT_EQ(keyedTablesOf(target.home()).join('\n').toStdString(), held.join('\n').toStdString())
            << (fromServer ? "server to files" : "files to server");
        // Both go on alike.
        const QStringList next{"register", "--year", "09", "--county", "1203", "--school", "0045", "--class", "5",
                               "--name", "测试乙"};
        EXPECT_EQ(target.run(next).toStdString(), source.run(next).toStdString());
        EXPECT_EQ(keyedTablesOf(target.home()).join('\n').toStdString(),
                  keyedTablesOf(source.home()).join('\n').toStdString());
    }
}

} // namespace
