#include "formats/decimal_number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarnex::formats {
namespace {

// What users type: decimal digits, a fraction and a decimal exponent are a
// number (1e3 is 1000, as a calculator or a spreadsheet reads it); other
// bases, words and anything around the number are not.
TEST(DecimalNumberTest, TakesDecimalNotationWithAnExponentAndNothingElse) {
    const struct {
        const char *text;
        double value;
    } numbers[] = {{"532", 532.0}, {"532.0", 532.0}, {".5", 0.5}, {"5.", 5.0}, {"+7", 7.0}, {"-1.25e3", -1250.0},
                   {"1e3", 1000.0}, {"5.32E2", 532.0}, {"1e-3", 0.001}, {"1e+3", 1000.0}};
    for (const auto &n : numbers) {
        const std::optional<double> value = ParseDecimalNumber(n.text);
        ASSERT_TRUE(value.has_value()) << n.text;
        EXPECT_EQ(*value, n.value) << n.text;
    }
    for (const char *text : {"0x1F4", "0b101", "inf", "nan", "1e", "e3", ".", "1.2.3", " 5", "5 ", "", "+", "1e400",
                             "1,5", "5nm"}) {
        EXPECT_FALSE(ParseDecimalNumber(text).has_value()) << text;
    }
}

// Whole numbers (nodes, positions, milliseconds) are digits with a sign at
// most: an exponent or a fraction is refused, not rounded.
TEST(DecimalNumberTest, WholeNumbersAreDigitsOnly) {
    EXPECT_EQ(ParseDecimalInteger("25000"), 25000);
    EXPECT_EQ(ParseDecimalInteger("-500"), -500);
    EXPECT_EQ(ParseDecimalInteger("+5"), 5);
    for (const char *text : {"1e3", "1.0", "0x10", "", "-", "99999999999999999999"}) {
        EXPECT_FALSE(ParseDecimalInteger(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace zarnex::formats
