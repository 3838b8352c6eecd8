/*
 * Checks the text NumberFormat produces for Excel format codes against tables of expected strings.
 * Four parameter tables feed one check that builds a NumberFormat from the code and compares
 * number() with the expected text, and a separate table does the same for text(). Two plain tests
 * cover built-in format ids together with isDate(), and malformed codes, where getting through the
 * calls is all that counts. The cases share no state, so a new expectation is just a new row in
 * the fitting table.
 */
#include "formats/NumberFormat.h"

#include <gtest/gtest.h>

using formats::NumberFormat;

namespace {

struct Case {
    const char* code;
    double value;
    const char* shown;
    // Left out in nearly all rows, so a value counts in the 1900 date system unless the row ends
    // in true.
    bool date1904 = false;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failing row would be reported as raw bytes instead of its code and value.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.code << " @ " << c.value;
}

class NumberFormatCase : public ::testing::TestWithParam<Case> {};

TEST_P(NumberFormatCase, ShowsWhatExcelShows) {
    const Case& c = GetParam();
    // Both strings are UTF-8 literals, and fromUtf8 keeps the Chinese literals and the yen sign
    // intact on both sides of the comparison.
    EXPECT_EQ(NumberFormat(QString::fromUtf8(c.code)).number(c.value, c.date1904), QString::fromUtf8(c.shown));
}

// General keeps whole numbers up to 11 digits and then turns to an exponent: 12345678901 stays as
// it is, 123456789012 becomes 1.23457E+11. The choice has to be made after rounding, since
// 99999999999.5 rounds up to twelve digits and must show 1E+11. For small values 0.0001 is still
// plain while 0.00001 is 1E-05.
INSTANTIATE_TEST_SUITE_P(
    General, NumberFormatCase,
    ::testing::Values(Case{"General", 0, "0"}, Case{"General", 110101200001011234.0, "1.10101E+17"},
                      Case{"General", 123456789012345.0, "1.23457E+14"}, Case{"General", 12345678901.0, "12345678901"},
                      Case{"General", 123456789012.0, "1.23457E+11"}, Case{"General", 1e14, "1E+14"},
                      Case{"General", 3.14159265358979, "3.141592654"},
                      Case{"General", -3.14159265358979, "-3.141592654"}, Case{"General", 0.1 + 0.2, "0.3"},
                      Case{"General", 0.0001, "0.0001"}, Case{"General", 0.00001, "1E-05"},
                      Case{"General", 0.000123456789, "0.000123457"}, Case{"General", 99999999999.5, "1E+11"},
                      Case{"General", 512.5, "512.5"}, Case{"General", 1234567.891, "1234567.891"},
                      Case{"General", 1.5e-10, "1.5E-10"}, Case{"General", 7, "7"}, Case{"General", -0.5, "-0.5"}));

// Rounding works on the decimal value at 15 significant digits, with halves going away from zero:
// 2.675 is stored slightly below that in binary and still has to give 2.68, and the 18-digit
// integer ends in 000. A trailing comma divides by a thousand, so 1234567 becomes 1234.567 and
// shows 1,235. With three integer places before the E the exponent moves in steps of three, hence
// 12.3E+3 for 12345. An underscore leaves a blank for the character after it, which gives the
// space after 5.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberFormatCase,
    ::testing::Values(Case{"0", 110101200001011234.0, "110101200001011000"}, Case{"0", 2.5, "3"}, Case{"0", -2.5, "-3"},
                      Case{"0.00", 2.675, "2.68"}, Case{"0.00", 0, "0.00"}, Case{"#,##0", -1234.5, "-1,235"},
                      Case{"#,##0", 1234567, "1,234,567"}, Case{"#,##0", 0, "0"}, Case{"#,##0.00", 1234.5, "1,234.50"},
                      Case{"0%", 0.256, "26%"}, Case{"0.00%", 0.256, "25.60%"}, Case{"0.00E+00", 12345, "1.23E+04"},
                      Case{"0.00E+00", 0.000123, "1.23E-04"}, Case{"0.00E+00", 0, "0.00E+00"},
                      Case{"0.00E+00", 9.999, "1.00E+01"}, Case{"##0.0E+0", 12345, "12.3E+3"},
                      Case{"@", 0.00001, "0.00001"}, Case{"@", 42, "42"}, Case{"000000", 42, "000042"},
                      Case{"#.00", 0.5, ".50"}, Case{"0.0#", 1.5, "1.5"}, Case{"0.0#", 1.25, "1.25"},
                      Case{"#,##0,", 1234567, "1,235"}, Case{"0.00;[Red]-0.00", -1.5, "-1.50"},
                      Case{"0.00;(0.00)", -1.5, "(1.50)"}, Case{"0;-0;\"零\"", 0, "零"},
                      Case{"\"¥\"#,##0.00", 12.5, "¥12.50"}, Case{"[$¥-804]#,##0", 1000, "¥1,000"},
                      Case{"[>=100]\"多\";\"少\"", 150, "多"}, Case{"[>=100]\"多\";\"少\"", 50, "少"},
                      Case{"# ?/?", 1.5, "1 1/2"}, Case{"0_);(0)", 5, "5 "}, Case{"General\"分\"", 95, "95分"}));

// The 1900 system counts a 29 February 1900 that the calendar never had, so serials 59, 60 and 61
// pin both sides of it, and serial 0 shows as day 00. The 1904 system starts 1462 days later:
// 35064 + 1462 = 36526, the same 2000-01-01. Times are rounded before they are split into fields,
// so 36526.99999999 carries over into the next day, and 0.00001 of a day, 0.864 seconds, shows as
// 00.9. A negative date fills with # signs.
INSTANTIATE_TEST_SUITE_P(
    Dates, NumberFormatCase,
    ::testing::Values(Case{"yyyy-mm-dd", 36526, "2000-01-01"}, Case{"yyyy/m/d", 36526, "2000/1/1"},
                      Case{"yyyy-mm-dd", 60, "1900-02-29"}, Case{"yyyy-mm-dd", 59, "1900-02-28"},
                      Case{"yyyy-mm-dd", 61, "1900-03-01"}, Case{"yyyy-mm-dd", 1, "1900-01-01"},
                      Case{"yyyy-mm-dd", 0, "1900-01-00"}, Case{"yyyy-mm-dd", 0, "1904-01-01", true},
                      Case{"yyyy-mm-dd", 35064, "2000-01-01", true}, Case{"h:mm:ss", 0.5, "12:00:00"},
                      Case{"h:mm AM/PM", 0.75, "6:00 PM"}, Case{"yyyy-mm-dd hh:mm", 36526.99999999, "2000-01-02 00:00"},
                      Case{"[h]:mm", 1.5, "36:00"}, Case{"mm:ss.0", 0.00001, "00:00.9"},
                      Case{"yyyy\"年\"m\"月\"d\"日\"", 36526, "2000年1月1日"}, Case{"d-mmm-yy", 36526, "1-Jan-00"},
                      Case{"dddd", 36526, "Saturday"}, Case{"aaaa", 36526, "星期六"},
                      Case{"yyyy-mm-dd", -1, "########"}, Case{"上午/下午h\"时\"", 0.25, "上午6时"}));

// The bracketed locale picks the language of month and day names, while F800 and F400, in either
// letter case, replace the rest of the code with the long date and the 24-hour time. The fraction
// 36610 / 86400 is 10 hours, 10 minutes and 10 seconds. DBNum1 spells a number with its units, so
// 1205 is 一千二百零五, but writes a year digit by digit; NatNum1 goes digit by digit for plain numbers
// too, giving 一二〇五.
INSTANTIATE_TEST_SUITE_P(
    Locales, NumberFormatCase,
    ::testing::Values(Case{"[$-804]yyyy\"年\"m\"月\"d\"日\" dddd", 39846, "2009年2月2日 星期一"},
                      Case{"[$-804]mmmm", 40148, "十二月"}, Case{"[$-804]mmm", 40148, "12月"},
                      Case{"[$-804]ddd", 39846, "周一"}, Case{"[$-804]h:mm AM/PM", 0.75, "6:00 下午"},
                      Case{"[$-409]dddd mmmm", 39846, "Monday February"}, Case{"[$-F800]dddd", 39846, "2009年2月2日"},
                      Case{"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", 38353, "2005年1月1日"},
                      Case{"[$-f800]dddd, mmmm dd, yyyy", 38353.5, "2005年1月1日"},
                      Case{"[$-F400]h:mm:ss\\ AM/PM", 38353 + 36610.0 / 86400, "10:10:10"},
                      Case{"[$-F400]h:mm:ss AM/PM", 0.75, "18:00:00"},
                      Case{"[$-10804]mmmm", 39846, "二月"},
                      Case{"[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", 39846, "二〇〇九年二月二日"},
                      Case{"[NatNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", 39846, "二〇〇九年二月二日"},
                      Case{"[DBNum1][$-804]m\"月\"d\"日\"", 40177, "十二月三十日"},
                      Case{"[DBNum1]General", 1205, "一千二百零五"}, Case{"[DBNum1]0", 12, "十二"},
                      Case{"[DBNum1]0", 100010, "十万零一十"}, Case{"[DBNum1]0.0", 3.5, "三.五"},
                      Case{"[DBNum2]General", 1205, "壹仟贰佰零伍"}, Case{"[NatNum1]0", 1205, "一二〇五"},
                      Case{"[DBNum1]General", 0, "〇"}, Case{"[DBNum1]0", 200000000, "二亿"}));

TEST(NumberFormat, BuiltinShortDateIsTheChineseOne) {
    // builtin() hands back a format code, which goes through the same constructor as a code read
    // from a workbook.
    EXPECT_EQ(NumberFormat(NumberFormat::builtin(14)).number(36526), QStringLiteral("2000/1/1"));
    EXPECT_TRUE(NumberFormat(NumberFormat::builtin(14)).isDate());
    EXPECT_FALSE(NumberFormat(NumberFormat::builtin(11)).isDate());
    EXPECT_FALSE(NumberFormat(QStringLiteral("General")).isDate());
}

struct TextCase {
    const char* code;
    const char* shown; // of the text "张三 X"
};

// The code alone identifies a row, because the same text is formatted in every case.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.code;
}

class TextSection : public ::testing::TestWithParam<TextCase> {};

// What a text cell shows under each format: the text section's '@' and General show the text, its
// literals stay, a format without a text section shows the text as it is. The .xls and .xlsx
// readers both show text cells through this.
TEST_P(TextSection, ShowsTheText) {
    EXPECT_EQ(NumberFormat(QString::fromUtf8(GetParam().code)).text(QStringLiteral("张三 X")),
              QString::fromUtf8(GetParam().shown));
}

// An empty text section differs from a missing one: ;;; has a fourth section with nothing in it
// and hides the text, while 0.00 has one section and lets the text through. In the last row the
// underscores on both sides of @ each leave a blank, so the text comes out with a space before and
// after it.
INSTANTIATE_TEST_SUITE_P(
    Text, TextSection,
    ::testing::Values(TextCase{"@", "张三 X"}, TextCase{"0;-0;0;\"<\"@\">\"", "<张三 X>"}, TextCase{"0.00", "张三 X"},
                      TextCase{"General", "张三 X"}, TextCase{"0;-0;0;General", "张三 X"},
                      TextCase{"General;General;General;General", "张三 X"},
                      TextCase{"#,##0;-#,##0;-;General", "张三 X"}, TextCase{"0;-0;0;[Yellow]General", "张三 X"},
                      TextCase{";;;General", "张三 X"}, TextCase{";;;", ""}, TextCase{"0;-0;0;\"文本\"", "文本"},
                      TextCase{"0;-0;0;General\"班\"", "张三 X班"},
                      TextCase{"_ * #,##0_ ;_ * -#,##0_ ;_ * \"-\"_ ;_ @_ ", " 张三 X "}));

TEST(NumberFormat, OddCodesNeverCrash) {
    // Unclosed brackets and quotes, escapes with nothing after them, and sections or fractions cut
    // short. The last denominator, 99999999999, does not fit a 32-bit integer.
    for (const char* code : {"",
                             ";",
                             ";;;",
                             "[",
                             "\"",
                             "\\",
                             "_",
                             "*",
                             "E+",
                             "0E+",
                             ".",
                             ",",
                             "%%%",
                             "[h",
                             "0/0",
                             "?/",
                             "#,##0.00E+00%",
                             "yyyy.000",
                             "[<>]0",
                             "# ?/?",
                             "?/8",
                             "# ?/99999999999"}) {
        const NumberFormat f(QString::fromUtf8(code));
        // The extremes give very long digit strings, a magnitude next to zero, and a value close
        // to the lower limit of a signed 64-bit integer. The results are thrown away because no
        // particular text is expected here.
        for (double v : {0.0, -1.0, 1e308, -1e-308, 12345.678, 2.13588e+274, -9.2e18})
            (void)f.number(v);
        (void)f.text(QStringLiteral("x"));
    }
}

} // namespace
