#pragma once

#include "base/Files.h"
#include "formats/Texts.h"

#include <QString>
#include <QStringList>

#include <cerrno>
#include <vector>

// The data-exchange subsystem's own texts.
namespace exchange::texts {

inline const QString kImportDone = QStringLiteral("数据导入完成！");

// Photo import and export.
inline const QString kPhotoImportStart = QStringLiteral("正在导入照片...");
inline QString photosImported(qint64 n) {
    return QStringLiteral("共导入%1张照片。").arg(n);
}
inline const QString kPhotoImportDone = QStringLiteral("所有照片导入完毕！");
// In its place when any photo was not copied.
inline QString photosNotImported(qint64 n) {
    return QStringLiteral("有%1张照片未能导入，请查看上面列出的原因。").arg(n);
}
inline const QString kNotAFile = QStringLiteral("不是文件");
inline const QString kIsLink = QStringLiteral("是符号链接，不是照片文件");
inline const QString kNotJpeg = QStringLiteral("不是JPEG照片");
inline const QString kNameNotUtf8 = QStringLiteral("文件名不是UTF-8编码（可能是GBK编码），请改名后再导入");
// Why a file could not be read or written, for the operator; the system's own words otherwise.
// The operator's words for an errno value (the second argument is no longer needed).
inline QString osReason(int err, const QString& = {}) {
    return files::reason(err);
}
inline QString photoFailed(const QString& name, const QString& reason) {
    return QStringLiteral("照片%1未能复制：%2").arg(name, reason);
}
inline const QString kPhotoExportDone = QStringLiteral("相片导出成功！");
// The failures, one per line, follow.
inline QString photoExportFailures(qint64 copied, qint64 failed) {
    return QStringLiteral("已导出%1张相片，%2张相片未能导出：").arg(copied).arg(failed);
}
// A box shows this many failed photos at most; a folder that takes none would fill the screen.
inline constexpr int kPhotoFailuresShown = 15;
inline QString morePhotoFailures(qint64 more) {
    return QStringLiteral("……另有%1张相片未能导出。").arg(more);
}
inline QString photoExportCancelled(qint64 copied) {
    return QStringLiteral("相片导出已取消，已导出%1张相片。").arg(copied);
}

// The import verb.
// A file is named as the readers name it (formats::texts::inFile).
inline QString unknownSource(const QString& file) {
    return formats::texts::inFile(file,
                                  QStringLiteral("无法从内容判断文件的类型，请用 --type 指明（dbf、xls、xlsx 或 mdb）。"));
}
inline QString typeContradicts(const QString& file, const QString& what, const QString& type) {
    return formats::texts::inFile(file, QStringLiteral("文件是%1，与 --type %2 不符，导入未进行。").arg(what, type));
}
inline QString folderMissing(const QString& dir) {
    return QStringLiteral("文件夹“%1”不存在。").arg(dir);
}

// The import window.
inline const QString kImportCaption = QStringLiteral("学业水平测试应届报名数据导入");
inline const QString kImportGroup = QStringLiteral("导入内容");
inline const QString kDataImport = QStringLiteral("数据导入");
inline const QString kPhotoImport = QStringLiteral("照片导入");
inline const QString kSourceType = QStringLiteral("数据库类型：");
inline const QString kTypeDbf = QStringLiteral("dbf数据库");
inline const QString kTypeExcel = QStringLiteral("excel电子表格");
inline const QString kTypeAccess = QStringLiteral("Access数据库");
inline const QString kFilterDbf = QStringLiteral("*.dbf|*.dbf");
inline const QString kFilterExcel = QStringLiteral("*.xls;*.xlsx|*.xls;*.xlsx");
// .accdb (Access 2007 and later) is read as well.
inline const QString kFilterAccess = QStringLiteral("*.mdb;*.accdb|*.mdb;*.accdb");
inline const QString kFilterJpg = QStringLiteral("*.jpg|*.JPG");
inline const QString kSourceButton = QStringLiteral("数据库位置:");
inline const QString kPhotoButton = QStringLiteral("照片库位置:");
inline const QString kStartImport = QStringLiteral("开始导入");
inline const QString kQuit = QStringLiteral("退出");
inline const QString kCancelRun = QStringLiteral("取消");

// The export window.
inline const QString kExportCaption = QStringLiteral("学业水平测试报名数据导出");
inline const QString kExamGroup = QStringLiteral("考试类型");
inline const QString kRegular = QStringLiteral("应届");
inline const QString kMakeup = QStringLiteral("补考");
inline const QString kCountyLabel = QStringLiteral("县区代码：");
inline const QString kSchoolLabel = QStringLiteral("学校代码：");
inline const QString kScopeRule = QStringLiteral("说明：如果以县区为单位导出，则县区代码填写学校\n"
                                                 "代码为空；如果以学校为单位导出，则县区代码学校\n"
                                                 "代码都要填写。县区代码4位,学校代码4位。");
inline const QString kDataExport = QStringLiteral("数据导出");
inline const QString kPhotoExport = QStringLiteral("相片导出");
inline const QString kFilterExport = QStringLiteral("Microsoft Office Access数据库 (*.mdb)|*.mdb");
inline const QString kFilterPhotoTarget = QStringLiteral("*.jpg|*.jpg");

// Export.
inline const QString kExportDone = QStringLiteral("数据导出完成！");
inline QString exportFileExists(const QString& file) {
    return QStringLiteral("文件“%1”已经存在，导出未进行，该文件未被改动。请选择一个新的文件名。").arg(file);
}
inline QString exportCancelled(const QString& file) {
    return QStringLiteral("数据导出已取消，未完成的文件“%1”已删除。").arg(file);
}
inline QString exportCannotCreate(const QString& file, const QString& reason) {
    return QStringLiteral("无法创建文件“%1”：%2").arg(file, reason);
}
inline QString accessChanged(const QString& file) {
    return formats::texts::inFile(file, QStringLiteral("数据库文件在导入时被改动，导入未进行。"));
}

// The progress line of the Excel import: total sheet rows (header included), current row.
inline QString progressLine(qint64 total, qint64 row) {
    return QStringLiteral("学业水平测试报名数据共%1行，正在导入第%2行！").arg(total).arg(row);
}

// Findings of the Excel import, each after "第" and the sheet row number.
inline const QString kIdCut = QStringLiteral("行身份证号超过18位，取前18位，请仔细核对！");
inline const QString kDuplicate = QStringLiteral("行学业水平测试号已经存在，不能导入，请仔细核对！");
inline const QString kNoTestNumber = QStringLiteral("行学业水平测试号为空，不能导入，请仔细核对！");
inline const QString kNoName = QStringLiteral("行姓名为空，不能导入，请仔细核对！");
inline const QString kTestNumberTooLong = QStringLiteral("行学业水平测试号长度超过15位，不能导入，请仔细核对！");
inline const QString kNoClass =
    QStringLiteral("行班级为空不能导入，由于该数据要用于明年的综合素质评价要上报班级，请仔细核对！");
// Columns (1-based) whose formulas were saved uncalculated.
inline QString staleFormula(const std::vector<int>& columns) {
    QStringList names;
    for (int c : columns) {
        QString name;
        for (int k = c; k > 0; k = (k - 1) / 26)
            name.prepend(QChar(u'A' + (k - 1) % 26));
        names << name;
    }
    return QStringLiteral(
               "行%1列的公式结果未经计算（文本公式存的是数值或没有结果），不能导入。请在 Excel 中打开该文件，"
               "按 Ctrl+Alt+F9 重新计算并保存后再导入，请仔细核对！")
        .arg(names.join(QStringLiteral("、")));
}
// The row at which an error stopped the import; the error box says why.
inline const QString kRowStopped = QStringLiteral("行出错，导入在此停止，此前各行已导入，请改正后重新导入！");
inline QString rowLine(qint64 row, const QString& text) {
    return QStringLiteral("第%1").arg(row) + text;
}

// A cancelled Excel import keeps what it wrote and says how much.
inline QString importCancelled(qint64 inserted) {
    return QStringLiteral("导入已取消，已导入的%1行保留在学生表中。").arg(inserted);
}
// The dBase and Access imports land whole or not at all: a cancel or an error imports nothing.
inline const QString kImportCancelledNothing = QStringLiteral("导入已取消，没有导入任何数据，学生表未被改动。");
inline QString nothingImported(const QString& why) {
    return QStringLiteral("导入未完成，没有导入任何数据，学生表未被改动。原因：") + why;
}
// Where a row or a record stands: its place and, when it has one, its TestNumber.
inline QString recordPlace(qint64 record, const QString& testNumber) {
    return testNumber.isEmpty()
               ? QStringLiteral("第%1条记录").arg(record)
               : QStringLiteral("第%1条记录（学业水平测试号%2）").arg(QString::number(record), testNumber);
}
inline QString rowPlace(qint64 row, const QString& testNumber) {
    return testNumber.isEmpty() ? QStringLiteral("第%1行").arg(row)
                                : QStringLiteral("第%1行（学业水平测试号%2）").arg(QString::number(row), testNumber);
}
// A value longer than its column, said as an import says it (the source file is to be mended).
inline QString tooLongForImport(const QString& column, const QString& limit) {
    return QStringLiteral("%1超过%2个字，请在源文件中修改后重新导入。").arg(column, limit);
}
// U+0000 cannot be typed, the county server cannot hold it, and the file engine ends a text there.
inline QString zeroCharacter(const QString& column) {
    return QStringLiteral("%1中含有编码为0的字符，请在源文件中修改后重新导入。").arg(column);
}
inline QString notAClass(const QString& value) {
    return QStringLiteral("班级“%1”不是整数，请在源文件中修改后重新导入。").arg(value);
}
// A telephone longer than the column holds: the row is skipped, the import goes on.
inline const QString kTelephoneTooLong = QStringLiteral("行联系电话超过20个字符，不能导入，请仔细核对！");
// An identity number Excel holds as a number has lost its last digits already.
inline const QString kIdAsNumber =
    QStringLiteral("行身份证号是以数字形式保存的，末几位已经丢失，不能导入，请把该列设置为文本格式后重新输入！");

// The dBase import needs a folder and a file name, and the eight source fields.
inline QString dbfNoFolder(const QString& path) {
    return formats::texts::inFile(path, QStringLiteral("dBase 表的路径没有文件夹部分，请选择文件的完整路径。"));
}
inline QString dbfRecordStopped(qint64 record) {
    return QStringLiteral("第%1条记录出错，导入在此停止，没有导入任何记录！").arg(record);
}
// The header claims more records than the file holds: the file was cut short.
inline QString dbfShort(qint64 claimed, qint64 held) {
    return QStringLiteral("dBase 表的文件头记有%1条记录，文件中只有%2条，文件可能不完整，请仔细核对！")
        .arg(claimed)
        .arg(held);
}
// A dBase or Access record whose TestNumber 学生表 holds already (or an earlier record of the
// file) is left out.
inline QString recordDuplicate(qint64 record) {
    return QStringLiteral("第%1条记录学业水平测试号已经存在，不能导入，请仔细核对！").arg(record);
}
inline QString dbfNoField(const QString& file, const QString& field) {
    return formats::texts::inFile(file, QStringLiteral("dBase 表中没有字段“%1”，不能导入。").arg(field));
}
// The same, where the field names were read in another code page and GBK reads the field: what
// said the code page (the header's byte, or the .cpg file beside the table) and how to mend it.
inline QString dbfNamesNotGbk(const QString& file, const QString& field, const QString& codePage, int ldid,
                              const QString& cpgFile) {
    const QString said = ldid >= 0 ? QStringLiteral("表头的代码页标记（0x%1）").arg(ldid, 2, 16, QLatin1Char('0'))
                                   : QStringLiteral("表旁的“%1”").arg(formats::texts::shownName(cpgFile));
    return formats::texts::inFile(
        file, QStringLiteral("dBase 表中没有字段“%1”：%2说文字按 %3 编码，字段名按它读不出中文；按 GBK（代码页 936）"
                             "读则有该字段。请在该表旁放一个与表同名的文本文件“%4”，内容为 936（已有则把内容改为 "
                             "936），然后重新导入。")
                  .arg(field, said, codePage, formats::texts::shownName(cpgFile)));
}

} // namespace exchange::texts
