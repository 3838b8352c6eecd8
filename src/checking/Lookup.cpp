#include "checking/Lookup.h"

#include "base/AppDir.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "checking/Texts.h"

namespace lookup {

QString refusal(const Selection& s) {
    if (s.subNumber.isEmpty() && s.county.isEmpty() && s.school.isEmpty())
        return checking::texts::kNoSelection;
    if (s.subNumber.isEmpty() && s.county.isEmpty())
        return checking::texts::kNoCounty;
    return {};
}

By choose(const Selection& s) {
    if (!s.subNumber.isEmpty())
        return By::SubNumber;
    return s.school.isEmpty() ? By::County : By::CountyAndSchool;
}

Clause clause(const Selection& s) {
    const QString order = QStringLiteral(" order by ") + QString::fromUtf8(numbers::kSubNumberOrderSql);
    switch (choose(s)) {
    case By::SubNumber:
        return {QStringLiteral("where 学业水平测试副号=:spcsh"), {{QStringLiteral(":spcsh"), s.subNumber}}};
    case By::County:
        return {QStringLiteral("where %1=:xqdm").arg(QString::fromUtf8(numbers::kCountySql)) + order,
                {{QStringLiteral(":xqdm"), s.county}}};
    case By::CountyAndSchool:
        break;
    }
    return {QStringLiteral("where %1=:dwdm").arg(QString::fromUtf8(numbers::kUnitSql)) + order,
            {{QStringLiteral(":dwdm"), s.county + s.school}}};
}

QString photoPath(const QString& subNumber) {
    const QString sub = text::trim(subNumber);
    // A row without a SubNumber has no photograph, whatever a file named ".jpg" may hold; nor has
    // one whose SubNumber would lead out of the photo folder (or be cut short by a NUL).
    if (sub.isEmpty() || sub.contains(QLatin1Char('/')) || sub.contains(QChar(0)))
        return {};
    return appdir::photoDir() + QLatin1Char('/') + sub + QStringLiteral(".jpg");
}

} // namespace lookup
