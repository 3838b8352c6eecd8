#include "registration/CardRecord.h"

#include "base/Profile.h"
#include "base/Text.h"
#include "store/Db.h"

#include <algorithm>

namespace {

// 1-based character positions, first and last, as the card lays them out. A control character
// inside a field (a NUL in a name) is no part of it: it would pass every length check unseen.
QString field(const QString& record, int first, int last) {
    QString f = record.mid(first - 1, last - first + 1);
    f.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text::trim(f);
}

} // namespace

CardRecord parseCardRecord(const unsigned char* text, unsigned int lengthInBytes) {
    CardRecord r;
    if (!text)
        return r;
    // An odd trailing byte is half a character and is left out.
    const unsigned int chars = std::min(lengthInBytes, kCardTextBufferBytes) / 2;
    QString record;
    record.reserve(static_cast<qsizetype>(chars));
    for (unsigned int i = 0; i < chars; ++i)
        record.append(QChar(static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8))));
    r.name = field(record, 1, 15);
    r.genderCode = field(record, 16, 16);
    r.address = field(record, 27, 61);
    if (r.address.size() > kAddressChars) {
        r.address = text::trim(r.address.left(kAddressChars));
        r.addressCut = true;
    }
    r.idNumber = field(record, 62, 79);
    return r;
}

QString genderText(const QString& code) {
    return code == QLatin1String("1") ? QStringLiteral("男") : QStringLiteral("女");
}

QString nativePlace(const QString& regionDatabase, const QString& idNumber) {
    // No number names no region: the look-up would find nothing and cost a trip to a server.
    if (idNumber.isEmpty())
        return {};
    QSqlQuery q =
        db::run(regionDatabase, QStringLiteral("SELECT proName, DistrictDesc FROM 籍贯对照表 WHERE County_QuID = :id"),
                {{QStringLiteral(":id"), idNumber.left(6)}});
    if (!q.next())
        return {};
    return text::trim(q.value(0).toString()) + text::trim(q.value(1).toString());
}

int readerPortFromSettings(int current) {
    const QString kind = settings::read(QStringLiteral("READER"), QStringLiteral("PORT"), QStringLiteral("USB"));
    if (kind == QLatin1String("USB"))
        return 1001;
    if (kind != QLatin1String("COM"))
        return current;
    const QString port = settings::read(QStringLiteral("COM"), QStringLiteral("port"), QStringLiteral("COM1"));
    for (int n = 1; n <= 8; ++n)
        if (port == QStringLiteral("COM%1").arg(n))
            return n;
    return current;
}
