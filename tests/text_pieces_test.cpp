#include "platform/text_pieces.hpp"

#include <gtest/gtest.h>

TEST(DecimalInt, OneOptionalSignAndWhiteSpaceAround) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"115200", 115200},
        {"+5", 5},
        {"-5", -5},
        {" 7\r", 7},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"--5", std::nullopt},
        {"++5", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"5 5", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999", std::nullopt}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(decimal_int(text), expected) << text;
}
