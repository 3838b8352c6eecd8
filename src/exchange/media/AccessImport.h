#pragma once

#include "exchange/media/RegistrationImport.h"
#include "formats/AccessReader.h"

#include <QString>

namespace exchange {

// The twelve columns the Access import copies, in the layout of the export's 学生表.
QStringList accessImportColumns();

// Appends every row of the source file's 学生表 to 学生表 of the main database, in ascending
// order of 学业水平测试副号 (the 序号 the rows get follow that order), copying the twelve columns;
// 序号 is not copied. A row whose TestNumber 学生表 holds already (an earlier row of the file
// included) is left out with a line, as the Excel import leaves out its row. The source is an
// Access file or one of the system's own database files (an earlier export).
//
// Runs in one transaction: an error (missing file, damaged file, missing column, a value the
// target refuses) leaves 学生表 as it was and throws DbError saying that nothing was imported and
// why. A cancel through sink.progress leaves 学生表 as it was too.
ImportOutcome importAccess(const QString& mainDatabase, const QString& sourcePath, const ImportSink& sink = {},
                           const formats::AccessLimits& limits = {});

} // namespace exchange
