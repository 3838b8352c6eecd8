#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class DataSet;

// The candidates of one school (optionally one class) that the photo window walks through, and the
// check of who still has no photo.
namespace roster {

enum class Exam { Current, Makeup }; // 应届: 学生表, 补考: 补考表

QString tableOf(Exam exam);
// The distinct classes of 学生表 over all schools, ascending, as text (an empty class is "").
QStringList classList(const QString& dbPath);

// Opens 班级, 学业水平测试副号, 姓名 of the rows whose characters 3 to 10 of the SubNumber are the
// county code followed by the school code, of one class when classText is given (taken as a whole
// number), ordered by class and SubNumber, on the set; read whole. Throws DbError (a class that
// is no whole number included); the set is closed then.
void load(DataSet& set, const QString& dbPath, Exam exam, const QString& county, const QString& school,
          const std::optional<QString>& classText = std::nullopt);

// Right-aligns the text in a field of width character cells, a Chinese character taking two; a
// longer text is not cut ("%20s" of a GBK program).
QString cells(const QString& text, int width);
QString memoLine(const QString& subNumber, const QString& name);

// The photo file of a SubNumber (trimmed) in the photo folder; empty when the SubNumber cannot name
// a file there (empty, or holding a slash or a NUL).
QString photoFile(const QString& photoDir, const QString& subNumber);

struct MissingCheck {
    QStringList lines; // header, one line per candidate without a photo, an empty line, the summary
    int rows = 0;
    int missing = 0;
};
// Walks the roster from its first row to its last (where it stays) and lists the candidates whose
// photo file is absent. Throws DbError on a closed set, and naming the folder when the photo folder
// itself is absent (the roster is then left where it was).
MissingCheck missingPhotos(DataSet& set, const QString& photoDir);

} // namespace roster

// The photo size in the settings file: [picSize] width and Height.
namespace photosize {

inline constexpr int kDefaultWidth = 168;
inline constexpr int kDefaultHeight = 240;
QSize read();
// False when the settings file cannot be written.
bool write(const QSize& size);

} // namespace photosize
