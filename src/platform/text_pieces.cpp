#include "platform/text_pieces.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

std::string trimmed(std::string_view text) {
    constexpr std::string_view white = " \t\r\n\v\f";
    std::size_t first = text.find_first_not_of(white);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(white) - first + 1));
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    while (true) {
        std::size_t end = text.find(separator, begin);
        pieces.emplace_back(text.substr(begin, end - begin));
        if (end == std::string_view::npos) return pieces;
        begin = end + 1;
    }
}

std::optional<int> decimal_int(std::string_view text) {
    std::string number = trimmed(text);
    std::string_view signed_digits = number;
    if (signed_digits.starts_with('+')) signed_digits.remove_prefix(1);
    std::string_view digits = signed_digits;
    if (digits.starts_with('-') && !number.starts_with('+')) digits.remove_prefix(1);
    auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    int value = 0;
    const char* end = signed_digits.data() + signed_digits.size();
    if (std::from_chars(signed_digits.data(), end, value).ec != std::errc()) return std::nullopt;
    return value;
}

std::string shell_quoted(std::string_view text) {
    // ASCII only, whatever the locale says of other bytes.
    auto safe = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("@%+=:,./-_").find(c) != std::string_view::npos;
    };
    if (!text.empty() && std::all_of(text.begin(), text.end(), safe)) return std::string(text);
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\"'\"'";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}
