#pragma once

#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

// A spreadsheet cell's displayed text: a number format code applied to a number or a text, as
// Excel shows the cell at the default column width. One renderer serves the .xls and .xlsx readers.
namespace formats {

class NumberFormat {
public:
    // The format code as stored in the workbook ("General", "0.00", "yyyy-mm-dd", ...).
    explicit NumberFormat(const QString& code = QStringLiteral("General"));
    ~NumberFormat();
    NumberFormat(const NumberFormat&);
    NumberFormat& operator=(const NumberFormat&);

    // The text shown for a number; date1904 selects the 1904 date system for date formats.
    QString number(double value, bool date1904 = false) const;
    // The text shown for a text cell (a format's text section may add literals around it).
    QString text(const QString& value) const;
    // True when the section for positive numbers shows a date or a time.
    bool isDate() const;
    const QString& code() const { return m_code; }

    // The format code of a built-in format number (0 to 81), as a Chinese (PRC) Excel shows it;
    // empty for a number that is not built in.
    static QString builtin(int id);
    // Whether a workbook's own FORMAT entry for this number is honoured: Excel ignores stored codes
    // for the fixed built-in numbers and uses its own.
    static bool storedCodeWins(int id);
    // The code a cell of format id is shown with: the built-in one or the workbook's own, General
    // when neither is there.
    static QString codeFor(int id, const std::unordered_map<int, QString>& stored);

    struct Section;

private:
    QString m_code;
    std::vector<Section> m_sections;
};

// The General format's text of a number: at most 11 characters (the minus sign not counted),
// else exponent form with 6 significant digits; never more than 15 significant digits.
QString generalText(double value);

} // namespace formats
