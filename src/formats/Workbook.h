#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The first worksheet of an Excel workbook as the import reads it: each cell's displayed text,
// row by row. Readers of the BIFF8 (.xls) and Office Open XML (.xlsx) files; both throw DbError
// with a message for the operator on a file they cannot read (encrypted, not BIFF8, damaged).
namespace formats {

class SheetReader {
public:
    virtual ~SheetReader() = default;
    // The 1-based number of the last row holding a cell record, formatted blanks included, as
    // Excel's last cell of the used range; 0 for a sheet without cells.
    virtual int lastRow() const = 0;
    // The next row holding cells, in ascending row order; false after the last one. cells[i] is
    // the displayed text of column i+1, up to the last column read (see columnLimit). Damage met
    // on the way throws DbError, which names the file when the reader was opened from a path.
    bool nextRow(int& row, QStringList& cells);
    // The 1-based columns of the row nextRow() gave last whose formula's stored result
    // contradicts the formula (a text formula holding a number, a text result that is missing):
    // the writer saved it without calculating. Such a cell reads as empty.
    virtual const std::vector<int>& staleColumns() const {
        static const std::vector<int> none;
        return none;
    }
    // The values of the number cells of the row nextRow gave last: numbers()[i] belongs to column
    // i+1 and is NaN where that cell holds no number (text, blank, error). It may be shorter than
    // the cells. A code typed as a number is shown as "2.43701E+14"; its value keeps the digits.
    const QList<double>& numbers() const { return m_numbers; }

protected:
    virtual bool readRow(int& row, QStringList& cells) = 0;
    void setNumber(int column, double v);
    QList<double> m_numbers;

private:
    friend std::unique_ptr<SheetReader> openWorkbook(const QString& path, int columnLimit);
    QString m_path;
};

enum class WorkbookKind { Unknown, Xls, Xlsx };

// What the first bytes of a file say: the OLE2 compound-file signature or a zip archive.
WorkbookKind workbookKind(const QByteArray& head);

// Opens the first worksheet of the workbook at path, of either kind (told by the content). Reads
// at most columnLimit columns of each row (0: all). Throws DbError.
std::unique_ptr<SheetReader> openWorkbook(const QString& path, int columnLimit = 0);
// The same over a file's bytes, which must outlive the reader.
std::unique_ptr<SheetReader> openXls(const QByteArray& bytes, int columnLimit = 0);
std::unique_ptr<SheetReader> openXlsx(const QByteArray& bytes, int columnLimit = 0);

} // namespace formats
