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
// Candidates without a TestNumber belong to no school.
inline QString withoutNumber(int count) {
    return QStringLiteral("有%1名学生的学业水平测试号为空，没有计入简况表，请仔细核对！").arg(count);
}

} // namespace reports
