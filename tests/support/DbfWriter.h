#pragma once

#include "base/Text.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// A dBase III table in GBK with the eight source fields of the registration import, 班级 a text
// field, as other programs write it. A record's values: 水平测试号, 姓名, 身份证号, 籍贯, 家庭住址,
// 联系电话, 中考成绩, 班级.
namespace dbftest {

using Record = std::array<QString, 8>;

inline QByteArray table(const std::vector<Record>& records) {
    struct F {
        const char* name;
        char type;
        int length;
    };
    static const F fields[] = {{"水平测试号", 'C', 15}, {"姓名", 'C', 10},     {"身份证号", 'C', 18}, {"籍贯", 'C', 10},
                               {"家庭住址", 'C', 20},   {"联系电话", 'C', 30}, {"中考成绩", 'N', 5},  {"班级", 'C', 4}};
    int recordLength = 1;
    for (const F& f : fields)
        recordLength += f.length;
    const int headerLength = 32 + 32 * 8 + 1;
    QByteArray b(32, '\0');
    b[0] = 0x03;
    b[1] = 126;
    b[2] = 6;
    b[3] = 1;
    const quint32 n = quint32(records.size());
    for (int i = 0; i < 4; ++i)
        b[4 + i] = char((n >> (8 * i)) & 0xFF);
    b[8] = char(headerLength & 0xFF);
    b[9] = char(headerLength >> 8);
    b[10] = char(recordLength & 0xFF);
    b[11] = char(recordLength >> 8);
    for (const F& f : fields) {
        QByteArray d(32, '\0');
        const QByteArray name = text::toGbk(QString::fromUtf8(f.name));
        d.replace(0, name.size(), name);
        d[11] = f.type;
        d[16] = char(f.length);
        b += d;
    }
    b += '\r';
    for (const Record& r : records) {
        QByteArray rec(" ");
        for (int i = 0; i < 8; ++i) {
            QByteArray v = text::toGbk(r[size_t(i)]).left(fields[i].length);
            if (fields[i].type == 'N')
                v = v.rightJustified(fields[i].length, ' ');
            else
                v = v.leftJustified(fields[i].length, ' ');
            rec += v;
        }
        b += rec;
    }
    b += '\x1a';
    return b;
}

} // namespace dbftest
