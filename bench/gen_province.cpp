// Fills a MainDatabase with a realistic province: candidates spread over schools of several
// counties, classes of about fifty, and a pool row for every sequence number set aside.
#include "base/AppDir.h"
#include "base/DbError.h"
#include "base/Text.h"
#include "store/Db.h"
#include "store/Schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <cstdio>

namespace {

// Both lists hold only characters that take a single UTF-16 unit, which pick() counts on when it
// cuts out one unit as one character. An addition that needs a surrogate pair would come out as
// half a character.
const char16_t* kSurnames =
    u"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢";
const char16_t* kGiven =
    u"伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英华建国文俊浩宇轩然欣怡子涵雨梓萱晨思博睿嘉琪佳豪";
// Six digits each, the length idNumber() needs for its first part. A longer or shorter entry would
// shift the digits under the check weights.
const char* kRegions[] = {"370102", "370103", "370104", "370105", "370112", "370181", "370202", "370203",
                          "370211", "370212", "370281", "370302", "370303", "370321", "370402", "370481"};

QString pick(QRandomGenerator& r, const char16_t* chars) {
    const QString s = QString::fromUtf16(chars);
    return s.mid(static_cast<int>(r.bounded(static_cast<quint32>(s.size()))), 1);
}

// Two or three characters: a surname, one given character, and in two cases of three a second one.
// There are never fewer than two, so a blank inserted at index 1 falls inside the name.
QString name(QRandomGenerator& r) {
    QString n = pick(r, kSurnames) + pick(r, kGiven);
    if (r.bounded(3) != 0)
        n += pick(r, kGiven);
    return n;
}

// Builds 18 characters: 6 of region, 8 of birth date, 3 of sequence and 1 check character. Days
// stop at 28, so every month gives a valid date without a calendar lookup.
QString idNumber(QRandomGenerator& r, bool male) {
    QString id = QString::fromLatin1(kRegions[r.bounded(static_cast<quint32>(std::size(kRegions)))]);
    id += QStringLiteral("%1%2%3")
              .arg(2007 + r.bounded(3))
              .arg(1 + r.bounded(12), 2, 10, QLatin1Char('0'))
              .arg(1 + r.bounded(28), 2, 10, QLatin1Char('0'));
    // Odd for male, even for female: a draw of 7 gives 015 or 014. The largest draw, 499, gives
    // 999 or 998, so three digits always suffice.
    const int seq = static_cast<int>(r.bounded(500)) * 2 + (male ? 1 : 0);
    id += QStringLiteral("%1").arg(seq, 3, 10, QLatin1Char('0'));
    // GB 11643 check character.
    static const int w[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (id[i].unicode() - '0') * w[i];
    // The remainder is an index into the string: a sum of 138 leaves 6 and picks '6', while a
    // remainder of 2 picks 'X'.
    id += QString::fromLatin1("10X98765432").mid(sum % 11, 1);
    return id;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Writes data/CSBMK.mdb of a province into an AppDir."));
    p.addHelpOption();
    p.addOption({QStringLiteral("home"), QStringLiteral("The AppDir to fill."), QStringLiteral("DIR")});
    p.addOption({QStringLiteral("candidates"), QStringLiteral("Number of candidates (100000)."), QStringLiteral("N"),
                 QStringLiteral("100000")});
    p.addOption(
        {QStringLiteral("counties"), QStringLiteral("Counties (10)."), QStringLiteral("N"), QStringLiteral("10")});
    p.addOption({QStringLiteral("schools"), QStringLiteral("Schools in all (100)."), QStringLiteral("N"),
                 QStringLiteral("100")});
    p.addOption({QStringLiteral("bad-names"), QStringLiteral("Percent of names holding a blank to fix (0)."),
                 QStringLiteral("P"), QStringLiteral("0")});
    p.addOption({QStringLiteral("seed"), QStringLiteral("Random seed (1)."), QStringLiteral("S"), QStringLiteral("1")});
    p.process(app);
    // There is no fallback folder, because the run deletes the MainDatabase of the AppDir it is
    // given.
    if (!p.isSet(QStringLiteral("home"))) {
        std::fprintf(stderr, "gen_province: --home DIR is required\n");
        return 2;
    }
    const int candidates = p.value(QStringLiteral("candidates")).toInt();
    const int counties = std::max(1, p.value(QStringLiteral("counties")).toInt());
    // At least one school for each county: 10 counties with 3 schools asked for become 10 schools.
    // It also keeps the divisors below above zero.
    const int schools = std::max(counties, p.value(QStringLiteral("schools")).toInt());
    const double badNames = p.value(QStringLiteral("bad-names")).toDouble();
    // One generator serves the whole run, so the order of the draws is part of the result. A draw
    // added or removed anywhere changes all values after it, even under the same seed.
    QRandomGenerator r(p.value(QStringLiteral("seed")).toUInt());

    appdir::setRoot(p.value(QStringLiteral("home")));
    QElapsedTimer t;
    t.start();
    try {
        // The old file goes before ensureAppDir(), so that rows of an earlier run don't mix with
        // the new ones.
        QFile::remove(appdir::mainDatabase());
        schema::ensureAppDir();
        const QString path = appdir::mainDatabase();
        int written = 0;
        {
            // The block ends the handle and both queries before closeAll(); Qt wants no query left
            // alive on a connection that is being removed.
            QSqlDatabase d = db::connection(path);
            // SQLite refuses to change this setting inside a transaction, so it comes before
            // d.transaction(). Without the syncs a power loss can damage the file, which another
            // run replaces.
            db::execute(path, QStringLiteral("PRAGMA synchronous=OFF"));
            d.transaction();
            QSqlQuery ins(d), pool(d);
            ins.prepare(QStringLiteral(
                "insert into 学生表 "
                "(学业水平测试号,学业水平测试副号,姓名,身份证号,性别,籍贯,家庭住址,联系电话,中考成绩,班级,备注) "
                "values (?,?,?,?,?,?,?,?,?,?,?)"));
            pool.prepare(QStringLiteral("insert into 顺序号 (县区代码,学校代码,顺序号,班级) values (?,?,?,?)"));
            // Rounded up, so the schools together have room for everyone: 100050 candidates in 100
            // schools make 1001 each. The later schools take what is left, and the loop ends early
            // once nothing is.
            const int perSchool = (candidates + schools - 1) / schools;
            for (int s = 0; s < schools && written < candidates; ++s) {
                // Schools are dealt to the counties in turn, which keeps each pair of codes
                // unique. With 10 counties, s = 0 is school 0001 of 1201, s = 10 is school 0002 of
                // 1201, and s = 23 is school 0003 of 1204.
                const QString county = QStringLiteral("%1").arg(1201 + s % counties);
                const QString school = text::pad4(1 + s / counties);
                const int here = std::min(perSchool, candidates - written);
                const int classSize = 50;
                // The pool covers every class in full, also the last one's free numbers.
                const int classes = (here + classSize - 1) / classSize;
                // For 120 candidates this writes 150 rows in three classes, and numbers 121 to 150
                // stay free. Number 50 is still class 1, 51 is class 2.
                for (int n = 1; n <= classes * classSize; ++n) {
                    pool.addBindValue(county);
                    pool.addBindValue(school);
                    pool.addBindValue(text::pad4(n));
                    pool.addBindValue((n - 1) / classSize + 1);
                    if (!pool.exec())
                        throw DbError(db::errorText(pool));
                }
                for (int n = 1; n <= here; ++n) {
                    const bool male = r.bounded(2) == 0;
                    // Year, county, school, gender digit and sequence, as in 24 1201 0001 1 0007.
                    // The SubNumber bound below joins the first ten digits and the last four,
                    // 24120100010007, and so drops the gender digit. It stays unique because n
                    // counts both genders of a school together.
                    const QString tn = QStringLiteral("24") + county + school + (male ? "1" : "2") + text::pad4(n);
                    QString nm = name(r);
                    // At 0 percent the test stops before drawing. Any higher value costs one draw
                    // for each candidate and so changes the other data of the same seed too.
                    if (badNames > 0 && r.generateDouble() * 100.0 < badNames)
                        nm.insert(1, QLatin1Char(' '));
                    const QString id = idNumber(r, male);
                    ins.addBindValue(tn);
                    ins.addBindValue(tn.left(10) + tn.right(4));
                    ins.addBindValue(nm);
                    ins.addBindValue(id);
                    ins.addBindValue(male ? QStringLiteral("1") : QStringLiteral("2"));
                    ins.addBindValue(QStringLiteral("山东省济南市"));
                    ins.addBindValue(QStringLiteral("青岚市%1路%2号").arg(pick(r, kGiven)).arg(1 + r.bounded(300)));
                    // The upper bound is exclusive and the lower one has nine digits, so the
                    // number always has eleven.
                    ins.addBindValue(QStringLiteral("13%1").arg(r.bounded(100000000, 999999999)));
                    ins.addBindValue(QString::number(400 + r.bounded(350)));
                    // The same formula as for the pool rows, so a candidate's class agrees with
                    // that of its sequence number there.
                    ins.addBindValue((n - 1) / classSize + 1);
                    ins.addBindValue(QString());
                    if (!ins.exec())
                        throw DbError(db::errorText(ins));
                    ++written;
                }
            }
            // An error thrown in the loops never gets here, so a failed run leaves none of its
            // rows behind.
            if (!d.commit())
                throw DbError(QStringLiteral("commit failed"));
        }
        db::closeAll();
        std::printf("%d candidates in %d schools of %d counties written to %s in %.2f s\n", written, schools, counties,
                    qPrintable(path), t.elapsed() / 1000.0);
    } catch (const DbError& e) {
        std::fprintf(stderr, "gen_province: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
