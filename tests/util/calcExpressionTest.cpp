#include "util/calcExpression.h"

#include "util/formats.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(CalcExpression, Table) {
    const std::pair<const char*, double> cases[] = {
        {"(1+2)*3", 9},
        {"7%3", 1},
        {"-7%3", -1},
        {"7%-3", 1},
        {"7.9%3.2", 1}, // operands cut to whole numbers
        {"1/3*3", 0.999999999999999},
        {"2+3*4", 14},
        {"2*3+4", 10},
        {"10-4-3", 3},
        {"3*-2", -6},
        {"3 * 2", 6},
        {"-5", -5},
        {" 42 ", 42},
        {"1.5+1.25", 2.75},
        {"((2+3)*(4-1))", 15},
        // intermediate results are never written with an exponent that would read as "+"
        {"100000000000*100000000000*10", 1e23},
        {"1/100000000+1", 1.00000001},
        {"2*-3+1", -7}, // a sign inside the text binds as the rewriting has it
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(calcExpression(text), value) << text;
}

TEST(CalcExpression, Errors) {
    for (const char* text : {"1/0", "5%0", "5%0.5", "1/(2-2)"}) {
        try {
            calcExpression(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "division by zero") << text;
        }
    }
    for (const char* text : {"abc", "1+", "2*x", ""})
        EXPECT_THROW(calcExpression(text), TconversionError) << text;
    EXPECT_DOUBLE_EQ(calcExpression("x+2"), 2); // a left operand that is not a number counts as 0
}

} // namespace
} // namespace kiv
