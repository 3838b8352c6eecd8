/*
 * Turns a path into an open SheetReader, choosing the reader by the file's first bytes and not by
 * its extension. openWorkbook stores the path in the reader only once it is built: errors raised
 * while building are prefixed with the file's name here, and later ones by nextRow, so the name
 * appears once. A reader made straight from bytes has no path, and its errors pass unchanged.
 */
#include "formats/Workbook.h"

#include "base/DbError.h"
#include "base/Files.h"
#include "formats/Texts.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <limits>

namespace formats {

namespace {

constexpr qint64 kMaxWorkbookFile = qint64(1) << 30;

bool startsWith(const QByteArray& head, const char* sig, int n) {
    return head.size() >= n && std::memcmp(head.constData(), sig, static_cast<size_t>(n)) == 0;
}

// A bare BIFF2 to BIFF5 stream (no compound file): a BOF record of those versions.
bool isOldBiff(const QByteArray& head) {
    if (head.size() < 4 || static_cast<quint8>(head[0]) != 0x09)
        return false;
    const quint8 hi = static_cast<quint8>(head[1]);
    return hi == 0x00 || hi == 0x02 || hi == 0x04 || hi == 0x08;
}

} // namespace

bool SheetReader::nextRow(int& row, QStringList& cells) {
    if (m_path.isEmpty())
        return readRow(row, cells);
    try {
        return readRow(row, cells);
    } catch (const DbError& e) {
        throw e.reworded(texts::inFile(m_path, e.message()));
    }
}

void SheetReader::setNumber(int column, double v) {
    // Columns passed over are filled with NaN: with an empty list, column 3 appends two NaNs and
    // then stores v at index 2. The column is 1-based, so 0 is not allowed.
    while (m_numbers.size() < column)
        m_numbers.append(std::numeric_limits<double>::quiet_NaN());
    m_numbers[column - 1] = v;
}

WorkbookKind workbookKind(const QByteArray& head) {
    if (startsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return WorkbookKind::Xls;
    if (startsWith(head, "PK\x03\x04", 4))
        return WorkbookKind::Xlsx;
    return WorkbookKind::Unknown;
}

std::unique_ptr<SheetReader> openWorkbook(const QString& path, int columnLimit) {
    QFile f(path);
    if (!QFileInfo(path).isFile())
        throw DbError(texts::fileMissing(path));
    if (const QString why = files::openForReading(f); !why.isEmpty())
        throw DbError(texts::fileUnreadable(path, why));
    // Checked before readAll, so that an oversized file is refused without being loaded.
    if (f.size() > kMaxWorkbookFile)
        throw DbError(texts::inFile(path, texts::kStreamTooLarge));
    const QByteArray bytes = f.readAll();
    try {
        std::unique_ptr<SheetReader> sheet;
        switch (workbookKind(bytes)) {
        case WorkbookKind::Xls:
            sheet = openXls(bytes, columnLimit);
            break;
        case WorkbookKind::Xlsx:
            sheet = openXlsx(bytes, columnLimit);
            break;
        case WorkbookKind::Unknown:
            throw DbError(isOldBiff(bytes) ? texts::kNotBiff8 : texts::kNotWorkbook);
        }
        sheet->m_path = path;
        return sheet;
    } catch (const DbError& e) {
        throw e.reworded(texts::inFile(path, e.message()));
    }
}

} // namespace formats
