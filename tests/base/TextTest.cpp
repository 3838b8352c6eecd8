/*
 * Checks text::toInt against a table of texts: those with a number must give exactly that value,
 * the others must throw a DbError whose message quotes the text.
 */
#include "base/Text.h"
#include "base/DbError.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct IntCase {
    const char* name;
    const char* text;
    std::optional<long long> value; // none: the conversion error
};

// Prints the case name in place of the struct's raw bytes, which contain pointers.
void PrintTo(const IntCase& c, std::ostream* os) {
    *os << c.name;
}

class ToInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(ToInt, TakesAWholeDecimalNumberBetweenBlanks) {
    const QString text = QString::fromUtf8(GetParam().text);
    if (GetParam().value) {
        EXPECT_EQ(text::toInt(text), *GetParam().value);
    } else {
        // If nothing is thrown, ADD_FAILURE records that; otherwise the test would pass silently.
        try {
            text::toInt(text);
            ADD_FAILURE() << "converted";
        } catch (const DbError& e) {
            // The message quotes the input as given, so "1 2" appears with its inner blank.
            EXPECT_EQ(e.message(), QStringLiteral("“") + text + QStringLiteral("”不是整数，请改正后再试。"));
        }
    }
}

// Leading zeros do not mean octal: "0040" is 40, not 32. "0x10" is refused, not read as 16.
INSTANTIATE_TEST_SUITE_P(Texts, ToInt,
                         ::testing::Values(IntCase{"LeadingZeros", "0040", 40}, IntCase{"Blanks", " 12\t", 12},
                                           IntCase{"Plus", "+5", 5}, IntCase{"Minus", "-3", -3},
                                           IntCase{"Empty", "", std::nullopt},
                                           IntCase{"InnerBlank", "1 2", std::nullopt},
                                           IntCase{"TrailingLetter", "12a", std::nullopt},
                                           IntCase{"Hex", "0x10", std::nullopt},
                                           // A full-width space is no blank; full-width digits are no digits.
                                           IntCase{"FullWidthSpace", "123\u3000", std::nullopt},
                                           IntCase{"FullWidthDigits", "１２", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
