/*
 * Checks trimmed and decimal_int against tables of input and expected output, printing each
 * failing input.
 */
#include "platform/text_pieces.hpp"

#include <gtest/gtest.h>

TEST(Trimmed, StripsEveryUnicodeWhiteSpaceAndNothingElse) {
    // Only whole UTF-8 white-space characters at the ends go; a lone 0xA0 byte or a cut-short
    // sequence stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" \t\r\n\v\fa b\f\v\n\r\t ", "a b"},
        {"\u3000Platform\u00a0", "Platform"},  // ideographic and no-break space
        {"\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f x \u3000\u2007", "x"},
        {"\u00a0\u3000", ""},
        {"", ""},
        {"a\u3000\u00a0b", "a\u3000\u00a0b"},  // inside stays
        // Not white space: zero-width space, byte order mark, a byte that is no UTF-8.
        {"\u200bx\ufeff", "\u200bx\ufeff"},
        {" \xa0x\xa0 ", "\xa0x\xa0"},
        {" \xe3\x80 ", "\xe3\x80"},  // a cut-short ideographic space
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(trimmed(text), expected) << text;
}

TEST(DecimalInt, OneOptionalSignAndWhiteSpaceAround) {
    // A value beyond int, such as 99999999999, gives nullopt rather than a wrapped number;
    // hexadecimal, inner spaces and doubled signs are refused too.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"115200", 115200},
        {"+5", 5},
        {"-5", -5},
        {" 7\r", 7},
        {"\u30008\u00a0", 8},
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
