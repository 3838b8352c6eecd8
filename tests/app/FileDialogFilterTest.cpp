/*
 * Checks toQtFilter against filters written as label|pattern pairs: Qt wants pairs joined by ;;
 * and patterns separated by spaces, not semicolons.
 */
#include "platform/FileDialogService.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* name;
    const char* given;
    const char* qt;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class FileDialogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FileDialogFilter, BecomesQtsFilterWithEachPatternOnce) {
    EXPECT_EQ(toQtFilter(QString::fromUtf8(GetParam().given)), QString::fromUtf8(GetParam().qt));
}

// A label already showing its pattern gets no second copy; "文本文件|*.txt" has none, so " (*.txt)" is
// appended.
INSTANTIATE_TEST_SUITE_P(
    Filters, FileDialogFilter,
    ::testing::Values(FilterCase{"LabelHoldsPattern", "文本文件(*.txt)|*.txt", "文本文件(*.txt)"},
                      FilterCase{"LabelWithoutPattern", "文本文件|*.txt", "文本文件 (*.txt)"},
                      FilterCase{"TwoPatterns", "Excel文件(*.xls;*.xlsx)|*.xls;*.xlsx", "Excel文件(*.xls *.xlsx)"},
                      FilterCase{"TwoFilters", "dBase文件|*.dbf|所有文件(*.*)|*.*", "dBase文件 (*.dbf);;所有文件(*.*)"},
                      FilterCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
