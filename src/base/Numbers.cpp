/*
 * Cuts candidate numbers by position, without checking their length, and builds the SQL that
 * normalises identity-card numbers.
 */
#include "base/Numbers.h"

#include <QStringList>

namespace numbers {

// Leaves out the gender digit: "240102030410007" gives "24010203040007".
QString subNumber(const QString& t) {
    return t.left(10) + t.right(4);
}
QString unitCode(const QString& n) {
    return n.mid(2, 8);
}
QString countyCode(const QString& n) {
    return n.mid(2, 4);
}
QString sequence(const QString& n) {
    return n.right(4);
}

QString idNumberKeySql() {
    QStringList blanks;
    for (int c = 1; c <= 32; ++c)
        blanks << QString::number(c);
    // The trim is skipped where nothing needs it, which is nearly every row.
    const QString trimmed = QStringLiteral("(case when unicode(身份证号)>32 and unicode(substr(身份证号,-1))>32 then "
                                           "身份证号 else trim(身份证号,char(%1)) end)")
                                .arg(blanks.join(QLatin1Char(',')));
    // The trimmed expression replaces every %1, so the final x is looked for after the trim, and
    // blanks behind it do not hide it.
    return QStringLiteral("case when substr(%1,-1)='x' then substr(%1,1,length(%1)-1)||'X' else %1 end").arg(trimmed);
}

QString genderDigit(const QString& g) {
    if (g == QStringLiteral("男"))
        return QStringLiteral("1");
    if (g == QStringLiteral("女"))
        return QStringLiteral("2");
    return {};
}

} // namespace numbers
