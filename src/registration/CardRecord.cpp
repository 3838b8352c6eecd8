// A small stand-in of the card-record layer, enough for the registration window and its tests
// until the reader layer with its vendor library lands; that layer replaces this file whole.
#include "registration/CardRecord.h"

#include "app/Profile.h"
#include "platform/CardReader.h"
#include "store/Db.h"
#include "store/Text.h"

#include <QSqlQuery>

namespace {

QString field(const QString& record, int from, int to) {
    return text::trim(record.mid(from - 1, to - from + 1));
}

class NoReader : public CardReader {
public:
    bool available(QString* why) override {
        if (why)
            *why = QStringLiteral("未能加载读卡器接口库 libsdtapi.so，无法读取身份证。");
        return false;
    }
    int startFindIDCard(int, unsigned char*, int) override { return 0; }
    int selectIDCard(int, unsigned char*, int) override { return 0; }
    int readBaseMsg(int, unsigned char*, unsigned int*, unsigned char*, unsigned int*, int) override { return 0; }
};

CardReader* installed = nullptr;

} // namespace

CardRecord parseCardRecord(const unsigned char* text, unsigned int lengthInBytes) {
    const unsigned int bytes = std::min(lengthInBytes, 256u) & ~1u;
    QString record;
    for (unsigned int i = 0; i < bytes; i += 2)
        record += QChar(static_cast<char16_t>(text[i] | (text[i + 1] << 8)));
    return {field(record, 1, 15), field(record, 16, 16), field(record, 27, 61), field(record, 62, 79)};
}

QString nativePlace(const QString& regionDatabase, const QString& idNumber) {
    QSqlQuery q =
        db::run(regionDatabase, QStringLiteral("select proName, DistrictDesc from 籍贯对照表 where County_QuID=:k"),
                {{QStringLiteral(":k"), idNumber.left(6)}});
    if (!q.next())
        return {};
    return text::trim(q.value(0).toString()) + text::trim(q.value(1).toString());
}

int readerPortFromSettings(int current) {
    if (settings::read(QStringLiteral("READER"), QStringLiteral("PORT"), QStringLiteral("USB")) == QLatin1String("USB"))
        return 1001;
    if (settings::read(QStringLiteral("READER"), QStringLiteral("PORT"), QStringLiteral("USB")) != QLatin1String("COM"))
        return current;
    const QString port = settings::read(QStringLiteral("COM"), QStringLiteral("port"), QStringLiteral("COM1"));
    for (int n = 1; n <= 8; ++n)
        if (port == QStringLiteral("COM%1").arg(n))
            return n;
    return current;
}

CardReader& cardReader() {
    static NoReader none;
    return installed ? *installed : none;
}

void setCardReader(CardReader* reader) {
    installed = reader;
}
