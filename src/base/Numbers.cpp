#include "base/Numbers.h"

namespace numbers {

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

QString genderDigit(const QString& g) {
    if (g == QStringLiteral("男"))
        return QStringLiteral("1");
    if (g == QStringLiteral("女"))
        return QStringLiteral("2");
    return {};
}

} // namespace numbers
