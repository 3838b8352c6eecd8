#pragma once

#include <QString>
#include <QStringList>

// Captions and messages of the reports.
namespace reports {

inline const QString kSummaryCaption = QStringLiteral("生成简况表");
inline const QString kSummaryButton = QStringLiteral("生成简况表  ");
inline const QStringList kSummaryHeadings = {QStringLiteral("县区编码"),   QStringLiteral("学校编码"),
                                             QStringLiteral("起始流水号"), QStringLiteral("结束流水号"),
                                             QStringLiteral("实际考生数"), QStringLiteral("空号数")};
inline constexpr int kSummaryWidths[] = {60, 60, 80, 80, 80, 50};

// The conversion error that ends a build at a school.
inline QString notANumber(const QString& unitCode, const QString& last) {
    return QStringLiteral("县区学校编码“%1”的结束流水号“%2”不是整数，简况表生成到此为止，请仔细核对！")
        .arg(unitCode, last);
}
// A school code with blanks at an end: trimmed, it is no school's code, and its rows cannot be found.
inline QString schoolNotFound(const QString& unitCode) {
    return QStringLiteral("县区学校编码“%1”首尾含有空格（学业水平测试号有多余的空格），按此编码找不到该校的考生，"
                          "简况表生成到此为止，请仔细核对！")
        .arg(unitCode);
}
// Candidates without a TestNumber belong to no school.
inline QString withoutNumber(int count) {
    return QStringLiteral("有%1名学生的学业水平测试号为空，没有计入简况表，请仔细核对！").arg(count);
}

// Results of the command-line verbs.
inline QString csvNotWritten(const QString& file, const QString& reason) {
    return QStringLiteral("无法写入简况表文件“%1”：%2").arg(file, reason);
}
inline QString csvLeftAlone(const QString& file) {
    return QStringLiteral("简况表不完整，文件“%1”没有写入。").arg(file);
}
inline QString pdfWritten(const QString& file, int pages) {
    return QStringLiteral("存根表已写入“%1”，共%2页。").arg(file, QString::number(pages));
}

// The exam-room stub table.
inline QString sentToPrinter(const QString& printer, int pages) {
    return QStringLiteral("存根表已送往打印机“%1”，共%2页。").arg(printer, QString::number(pages));
}
inline QString noSuchPrinter(const QString& printer) {
    return QStringLiteral("找不到打印机“%1”：请检查打印机的名称（lpstat -p 列出本机的打印机）。").arg(printer);
}
inline const QString kNoDefaultPrinter =
    QStringLiteral("没有默认打印机：请用 --printer 给出打印机的名称，或在系统中设置默认打印机。");
inline QString printerCannotStart(const QString& printer) {
    return QStringLiteral("打印机“%1”无法开始打印。").arg(printer);
}
inline QString printerFailed(const QString& printer) {
    return QStringLiteral("打印作业未能交给打印机“%1”。").arg(printer);
}
inline const QString kStubCaption = QStringLiteral("打印准考证存根表");
inline const QString kStubTitle = QStringLiteral("青岚省普通高中2009年6月学业水平测试考场存根表");
inline QString stubHeader(const QString& areaName, const QString& areaCode, const QString& room) {
    return QStringLiteral("考区名称：%1，考区代码：%2，考场序号：%3").arg(areaName, areaCode, room);
}
inline const QString kNoPhoto = QStringLiteral("无照片");
// An offset that would push the print off the printable area, refused before printing.
inline const QString kAcross = QStringLiteral("横向偏移");
inline const QString kDown = QStringLiteral("纵向偏移");
inline QString offsetOff(const QString& which, int given, int least, int most) {
    return QStringLiteral(
               "%1%2毫米会使存根表超出打印机的可打印区域，没有打印。%1最大为%3毫米，最小为%4毫米，请修改后再打印。")
        .arg(which, QString::number(given), QString::number(most), QString::number(least));
}
inline const QString kLegendPhoto = QStringLiteral("电子照片");
inline const QString kLegendSeat = QStringLiteral("座位序号");
inline const QString kLegendId = QStringLiteral("身份证号");
inline const QString kLegendName = QStringLiteral("姓名");
inline const QString kLegendNumber = QStringLiteral("准考证号");
inline const QString kFontSong = QStringLiteral("宋体");
inline const QString kFontHei = QStringLiteral("黑体");
inline const QString kFontLi = QStringLiteral("隶书");
inline QString stubTotal(int n) {
    return QStringLiteral("学生总数：%1").arg(n);
}
inline QString stubProgress(int done, int total) {
    return QStringLiteral("人数：%1/%2").arg(done).arg(total);
}
// A stored photo that is no picture prints as an empty box; the operator learns whose.
inline QString unreadablePhotos(const QStringList& subNumbers) {
    return QStringLiteral("以下%1名考生的照片无法读取，打印为“无照片”：%2")
        .arg(QString::number(subNumbers.size()), subNumbers.join(QStringLiteral("、")));
}

} // namespace reports
