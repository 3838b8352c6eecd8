/*
 * Selects the candidates of one school from the database, tests for each whether a photo file
 * exists, and reads and writes the photo size setting. The DataSet belongs to the caller and
 * carries the roster between calls: load must have opened it before missingPhotos can walk it, and
 * the walk moves its current row. The check and the photo window both get their paths from
 * photoFile, so they look for the same file.
 */
#include "capture/Roster.h"

#include "base/DbError.h"
#include "base/Profile.h"
#include "base/Text.h"
#include "capture/Texts.h"
#include "store/DataSet.h"
#include "store/Db.h"

#include <QDir>
#include <QFileInfo>

namespace roster {

QString tableOf(Exam exam) {
    return exam == Exam::Current ? QStringLiteral("学生表") : QStringLiteral("补考表");
}

QStringList classList(const QString& dbPath) {
    QSqlQuery q = db::run(dbPath, QStringLiteral("select distinct 班级 from 学生表 order by 班级 asc"));
    QStringList list;
    while (q.next())
        list << q.value(0).toString();
    return list;
}

void load(DataSet& set, const QString& dbPath, Exam exam, const QString& county, const QString& school,
          const std::optional<QString>& classText) {
    set.close();
    // substr counts from 1, so characters 3 to 10 are compared with both codes joined: county 0101
    // and school 0023 give 01010023, which matches 25010100230001. The table name is one of two
    // fixed texts; the values are bound as parameters.
    QString sql = QStringLiteral("select 班级,学业水平测试副号,姓名 from %1 where substr(学业水平测试副号,3,8)=:dwdm")
                      .arg(tableOf(exam));
    db::Params params{{QStringLiteral(":dwdm"), county + school}};
    if (classText) {
        // The conversion fails before the statement runs, and the roster stays closed.
        params.append({QStringLiteral(":bj"), text::toInt(text::trim(*classText))});
        sql += QStringLiteral(" and 班级=:bj");
    }
    // Candidates of one SubNumber in the order they were registered, on either engine.
    sql += QStringLiteral(" order by 班级 asc,学业水平测试副号 asc,序号 asc");
    set.open(dbPath, sql, params);
    // Read whole: no statement stays open between two presses.
    set.recordCount();
    set.first();
}

// Measures by GBK length, so 姓名 uses 4 cells and gets 4 spaces in a width of 8; QString's own
// length would count 2 and shift the column.
QString cells(const QString& t, int width) {
    const int used = text::gbkLength(t);
    return used >= width ? t : QString(width - used, QLatin1Char(' ')) + t;
}

QString memoLine(const QString& subNumber, const QString& name) {
    return cells(subNumber, 20) + cells(name, 8);
}

QString photoFile(const QString& photoDir, const QString& subNumber) {
    const QString sub = text::trim(subNumber);
    if (sub.isEmpty() || sub.contains(QLatin1Char('/')) || sub.contains(QChar(0)))
        return {};
    return QDir(photoDir).filePath(sub + QStringLiteral(".jpg"));
}

MissingCheck missingPhotos(DataSet& set, const QString& photoDir) {
    // An absent folder would report every photo missing, as if none were taken.
    if (!QFileInfo(photoDir).isDir())
        throw DbError(capture::texts::photoFolderMissing(QDir::toNativeSeparators(photoDir)));
    MissingCheck check;
    set.first();
    check.lines << memoLine(QStringLiteral("学业水平测试副号"), QStringLiteral("姓名"));
    check.rows = set.recordCount();
    for (int row = 0; row < check.rows; ++row) {
        set.setCurrent(row);
        const QString sub = text::trim(set.field(QStringLiteral("学业水平测试副号")));
        const QString file = photoFile(photoDir, sub);
        // A SubNumber that cannot name a file counts as missing too, and so does a folder bearing
        // the photo's name.
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            check.lines << memoLine(sub, set.field(QStringLiteral("姓名")));
            ++check.missing;
        }
    }
    // With 3 rows and 1 photo missing the list has 4 lines; an empty roster still gives the
    // header, the empty line and the summary.
    check.lines << QString() << capture::texts::missingSummary(check.rows, check.missing);
    return check;
}

} // namespace roster

namespace photosize {

QSize read() {
    return {settings::readInt(QStringLiteral("picSize"), QStringLiteral("width"), kDefaultWidth),
            settings::readInt(QStringLiteral("picSize"), QStringLiteral("Height"), kDefaultHeight)};
}

bool write(const QSize& size) {
    const bool w = settings::write(QStringLiteral("picSize"), QStringLiteral("width"), QString::number(size.width()));
    const bool h = settings::write(QStringLiteral("picSize"), QStringLiteral("height"), QString::number(size.height()));
    return w && h;
}

} // namespace photosize
