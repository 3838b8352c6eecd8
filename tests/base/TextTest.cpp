/*
 * Runs text::toInt over a table of texts and checks either the number it returns or the DbError it
 * throws, whose message quotes the text as given.
 */
#include "base/Text.h"
#include "base/DbError.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct IntCase {
    const char* text;
    std::optional<long long> value; // none: the conversion error
};

class ToInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(ToInt, TakesAWholeDecimalNumberBetweenBlanks) {
    const QString text = QString::fromUtf8(GetParam().text);
    if (GetParam().value) {
        EXPECT_EQ(text::toInt(text), *GetParam().value);
    } else {
        try {
            text::toInt(text);
            // Reached only when no exception came; recording the failure here keeps a wrongly
            // accepted text from passing unnoticed.
            ADD_FAILURE() << "converted";
        } catch (const DbError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("“") + text + QStringLiteral("”不是整数，请改正后再试。"));
        }
    }
}

// "0040" must give 40: read as octal it would be 32. Blanks are dropped at the ends only, so "1 2"
// is refused.
INSTANTIATE_TEST_SUITE_P(Texts, ToInt,
                         ::testing::Values(IntCase{"0040", 40}, IntCase{" 12\t", 12}, IntCase{"+5", 5},
                                           IntCase{"-3", -3}, IntCase{"", std::nullopt}, IntCase{"1 2", std::nullopt},
                                           IntCase{"12a", std::nullopt}, IntCase{"0x10", std::nullopt},
                                           // A full-width space is no blank; full-width digits are no digits.
                                           IntCase{"123\u3000", std::nullopt}, IntCase{"１２", std::nullopt}));

} // namespace
