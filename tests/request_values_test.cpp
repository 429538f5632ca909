/*
 * Checks json_truthy on values the UI sends as flags, and checks whole_number on numbers and
 * decimal texts given for a baud rate, including the inputs it must refuse with runtime_error.
 */
#include "restapi/request_values.hpp"

#include <gtest/gtest.h>

namespace {

// Strings and containers count by emptiness, not by content. The strings "false" and "0" are
// truthy, while "", [] and {} are not.
TEST(JsonTruthy, FollowsTheUisLooseFlags) {
    for (const char* text :
         {R"(true)", R"(1)", R"(-0.5)", R"("false")", R"("0")", R"([0])", R"({"a": null})"})
        EXPECT_TRUE(json_truthy(Json::parse(text))) << text;
    for (const char* text : {R"(false)", R"(0)", R"(0.0)", R"("")", R"(null)", R"([])", R"({})"})
        EXPECT_FALSE(json_truthy(Json::parse(text))) << text;
}

TEST(WholeNumber, CutsNumbersAndReadsDecimalTexts) {
    EXPECT_EQ(whole_number(Json(921600), "baudRate"), 921600);
    // Fractional numbers are cut toward zero: 115200.9 gives 115200 and -2.7 gives -2.
    EXPECT_EQ(whole_number(Json(115200.9), "baudRate"), 115200);
    EXPECT_EQ(whole_number(Json(-2.7), "baudRate"), -2);
    EXPECT_EQ(whole_number(Json(" 3125000\n"), "baudRate"), 3125000);
    EXPECT_EQ(whole_number(Json("-12"), "baudRate"), -12);
    // Hex text, fractions in text, signs doubled, inner spaces, non-numbers, arrays, null and very
    // large values all throw. Surrounding whitespace, as in " 3125000\n", is accepted.
    for (const char* text : {R"("12.5")", R"("0x10")", R"("")", R"("fast")", R"(null)", R"([1])",
                             R"(1e12)", R"("99999999999")", R"("+-5")", R"("--5")", R"("1 2")"})
        EXPECT_THROW(whole_number(Json::parse(text), "baudRate"), std::runtime_error) << text;
}

}  // namespace
