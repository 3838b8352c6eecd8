#pragma once

#include <QString>

#include <algorithm>

// The file-format readers' own texts: why a file cannot be read, for the operator.
namespace formats::texts {

// Every message about a file names it the same way, once, at its start: its name without the
// folder, as the operator sees it in the file dialog, then what is wrong ("“考生.xls”：…").
inline QString shownName(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(slash + 1);
    return name.isEmpty() ? path : name;
}
inline QString inFile(const QString& path, const QString& what) {
    return QStringLiteral("“%1”：%2").arg(shownName(path), what);
}

inline QString fileMissing(const QString& file) {
    return inFile(file, QStringLiteral("文件不存在。"));
}
inline QString fileUnreadable(const QString& file, const QString& why) {
    return inFile(file, QStringLiteral("文件不能读取：%1").arg(why));
}

// Reading Access files and the system's own database files.
inline QString notAccess(const QString& file) {
    return inFile(file, QStringLiteral("这不是Access数据库文件。"));
}
inline QString accessDamaged(const QString& file) {
    return inFile(file, QStringLiteral("Access数据库文件已损坏，无法读取。"));
}
inline QString accessTimeout(const QString& file) {
    return inFile(file, QStringLiteral("读取Access数据库文件超时，文件可能已损坏。"));
}
inline QString accessNoTable(const QString& file, const QString& table) {
    return inFile(file, QStringLiteral("数据库文件中没有表“%1”。").arg(table));
}
inline QString notATable(const QString& file, const QString& table) {
    return inFile(file, QStringLiteral("“%1”不是数据表（是视图或虚拟表），不能导入。").arg(table));
}
inline QString sourceTooLarge(const QString& file) {
    return inFile(file, QStringLiteral("读取该文件所需的内存超过上限，文件可能已损坏。"));
}
inline QString accessNoColumn(const QString& file, const QString& table, const QString& column) {
    return inFile(file, QStringLiteral("表“%1”中没有列“%2”。").arg(table, column));
}
inline QString accessColumnUnreadable(const QString& file, const QString& table, const QString& column,
                                      const QString& what) {
    return inFile(file, QStringLiteral("表“%1”中的列“%2”是%3，本系统不能读取，导入未进行。请在 Access "
                                       "中把该列改为普通的文本或数字列（或另存为不含该列的表）后再导入。")
                            .arg(table, column, what));
}
inline const QString kCalculatedColumn = QStringLiteral("计算列（Access 2010 起的“计算”数据类型）");
// A column type the helper cannot read, by the number the file gives it.
inline QString unknownColumnType(int type) {
    const QString number = QStringLiteral("0x") + QStringLiteral("%1").arg(type, 2, 16, QLatin1Char('0')).toUpper();
    if (type == 0x13)
        return QStringLiteral("“大数”类型（类型号 %1）").arg(number);
    if (type == 0x14)
        return QStringLiteral("“日期/时间扩展”类型（类型号 %1）").arg(number);
    return QStringLiteral("本系统不认识的数据类型（类型号 %1）").arg(number);
}
inline const QString kAccessStreamDamaged = QStringLiteral("Access数据库文件已损坏，无法读取。");
inline const QString kAccessHelperMissing = QStringLiteral("无法启动Access数据库读取程序xcbm-mdb。");
// Files the readers refuse. A reader's message is prefixed with the file's name (inFile).
inline const QString kNotWorkbook = QStringLiteral("这不是 Excel 工作簿（.xls 或 .xlsx）。");
inline const QString kEncrypted =
    QStringLiteral("工作簿设有打开密码（已加密），不能读取。请在 Excel 中取消密码并保存后再导入。");
inline const QString kNotBiff8 = QStringLiteral("工作簿是 Excel 5.0/95 或更早的格式，不能读取。请在 Excel 中另存为"
                                                "“Excel 97-2003 工作簿”或“Excel 工作簿（.xlsx）”后再导入。");
inline const QString kNoWorksheet = QStringLiteral("工作簿中没有工作表。");
inline const QString kOnlyChartSheets =
    QStringLiteral("工作簿中没有工作表（只有图表工作表），不能读取。请把数据放在普通工作表中后再导入。");
inline const QString kXlsb = QStringLiteral("这是 Excel 二进制工作簿（.xlsb），本系统不能读取。请在 Excel 中另存为"
                                            "“Excel 工作簿（.xlsx）”或“Excel 97-2003 工作簿（.xls）”后再导入。");
inline const QString kDamagedContainer = QStringLiteral("文件已损坏，不能打开。");
inline const QString kStreamTooLarge = QStringLiteral("文件中的数据流过大，不能读取。");
// %1: what is wrong, where.
inline const QString kDamagedWorkbook = QStringLiteral("工作簿已损坏（%1），不能读取。");
inline const QString kDamagedTable = QStringLiteral("dBase 表已损坏（%1），不能读取。");
inline const QString kNotDbf = QStringLiteral("这不是 dBase 表（.dbf）。");
inline const QString kDbaseII =
    QStringLiteral("这是 dBase II / FoxBASE 表（版本 0x02），不能读取。请用 dBase、FoxPro 或 "
                   "Excel 另存为 dBase III/IV 表（.dbf）后再导入。");
inline const QString kDbase7 = QStringLiteral("这是 dBase 7 表（版本 0x04/0x8C），不能读取。请用 dBase 或 Excel 另存为 "
                                              "dBase III/IV 表（.dbf）后再导入。");
// %1: the field and why (DbfField::undecoded).
inline const QString kUndecodedField = QStringLiteral("dBase 表中%1，本系统不能读取该字段，导入未进行。");

} // namespace formats::texts
