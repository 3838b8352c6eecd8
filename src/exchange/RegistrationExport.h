#pragma once

#include <QString>

#include <functional>

// The export of a county's or a school's registration data into a new database file holding the
// one table of the export layout (学生表 for regular candidates, 补考表 for make-up candidates).
namespace exchange {

enum class ExamType { Regular, Makeup };

// The file name the save dialog proposes: county, school and the fixed text, joined.
QString proposedExportName(ExamType type, const QString& county, const QString& school);

struct ExportOutcome {
    qint64 rows = 0;
    bool cancelled = false;
    QString finalMessage; // "数据导出完成！", or the notice of a cancel
};

// Creates outFile, which must not exist (an existing file ends the export with a clear message and
// stays unchanged), with the export table, and fills it in one transaction with the rows of the
// scope: with school empty, characters 3 to 6 of the key equal county; otherwise characters 3 to 10
// equal county followed by school (key: 学业水平测试号 of 学生表, 学业水平测试副号 of 补考表).
// Texts are trimmed as the layout says, NULL texts become empty texts, 班级 stays a number (NULL
// stays NULL), photos are not copied. progress(done, total) after each batch of rows; false
// cancels. A failed or cancelled export removes its unfinished file; errors throw DbError.
ExportOutcome exportRegistration(const QString& mainDatabase, ExamType type, const QString& county,
                                 const QString& school, const QString& outFile,
                                 const std::function<bool(qint64 done, qint64 total)>& progress = {});

} // namespace exchange
