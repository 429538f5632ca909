/*
 * Formats a double as its shortest round-trip decimal text.
 */
#include "platform/real_text.hpp"

#include <charconv>

std::string real_text(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Text of only digits and a sign, such as "1" or "-0", gains ".0".
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}
