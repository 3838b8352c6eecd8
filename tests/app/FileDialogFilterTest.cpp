/*
 * Feeds toQtFilter strings in which descriptions and patterns alternate between bars, and compares
 * the whole result with the expected Qt filter. "文本文件|*.txt" gains its pattern as "文本文件 (*.txt)",
 * a description that already ends in its patterns gets no second copy, and pairs are joined by two
 * semicolons.
 */
#include "platform/FileDialogService.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* given;
    const char* qt;
};

class FileDialogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FileDialogFilter, BecomesQtsFilterWithEachPatternOnce) {
    EXPECT_EQ(toQtFilter(QString::fromUtf8(GetParam().given)), QString::fromUtf8(GetParam().qt));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FileDialogFilter,
    ::testing::Values(FilterCase{"文本文件(*.txt)|*.txt", "文本文件(*.txt)"},
                      FilterCase{"文本文件|*.txt", "文本文件 (*.txt)"},
                      FilterCase{"Excel文件(*.xls;*.xlsx)|*.xls;*.xlsx", "Excel文件(*.xls *.xlsx)"},
                      FilterCase{"dBase文件|*.dbf|所有文件(*.*)|*.*", "dBase文件 (*.dbf);;所有文件(*.*)"},
                      FilterCase{"", ""}));

} // namespace
