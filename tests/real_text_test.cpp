/*
 * Checks that real_text writes a double as the shortest text that reads back to the same value,
 * that whole values still show ".0", and that console_line separates its arguments by one space,
 * prints reals through that format, and ends the line with a newline.
 */
#include "platform/real_text.hpp"
#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

TEST(RealText, ShortestTextThatReadsBackTheSameValue) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.5, "0.5"},
        {0.21133612345678, "0.21133612345678"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.7890123, "123456.7890123"},
        {1.0, "1.0"},  // a whole real still reads as a real
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-3.0, "-3.0"},
        {1e-5, "1e-05"},
        {1e16, "1e+16"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(real_text(value), text);
    // Each text must parse back with from_chars to exactly the same double, including the
    // subnormal 5e-324.
    for (double value : {1.0 / 3, 2.0 / 3 * 1e300, 5e-324, 0.211336, 12.5e-7}) {
        const std::string text = real_text(value);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
    }
}

TEST(RealText, ConsoleLinesPrintRealsWhole) {
    testing::internal::CaptureStdout();
    // "Dumping Time: " already ends in a space, so the separator gives two spaces. The float 2.0f
    // still prints as "2.0".
    console_line("Dumping Time: ", 0.5, "Delay: ", 0.21133612345678, 3, 2.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Dumping Time:  0.5 Delay:  0.21133612345678 3 2.0\n");
}
