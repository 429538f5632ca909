/*
 * Trims Unicode white space from text, splits it, and parses decimal numbers from it. trimmed
 * decodes characters from each end with first_utf8_char and last_utf8_char. The three number
 * parsers share one template: it trims the text, allows one sign and leaves the conversion to
 * std::from_chars, which must consume every remaining byte.
 */
#include "platform/text_pieces.hpp"

#include "platform/text_encoding.hpp"

#include <cctype>
#include <charconv>
#include <limits>

namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool starts_real(char c) {
    return is_digit(c) || c == '.';
}

// from_chars reads a minus but no plus, and would take a minus behind a plus as the sign: the
// one sign allowed is dealt with here, and what follows it must start as `starts_body` says.
template <class Number>
std::optional<Number> decimal_number(std::string_view text, bool (*starts_body)(char)) {
    const std::string number = trimmed(text);
    std::string_view signed_body = number;
    const bool plus = signed_body.starts_with('+');
    if (plus) signed_body.remove_prefix(1);
    const std::string_view body =
        !plus && signed_body.starts_with('-') ? signed_body.substr(1) : signed_body;
    if (body.empty() || !starts_body(body.front())) return std::nullopt;
    Number value{};
    const char* end = signed_body.data() + signed_body.size();
    // from_chars is given the minus too, so the value comes out negative. Because stop must reach
    // the end, "12abc" and "5 6" both fail.
    const auto [stop, error] = std::from_chars(signed_body.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::string trimmed(std::string_view text) {
    for (auto c = first_utf8_char(text); c && is_white_space(c->code); c = first_utf8_char(text))
        text.remove_prefix(c->length);
    for (auto c = last_utf8_char(text); c && is_white_space(c->code); c = last_utf8_char(text))
        text.remove_suffix(c->length);
    return std::string(text);
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    while (true) {
        std::size_t end = text.find(separator, begin);
        // With no separator left, end is npos, and substr clamps the count npos - begin to the
        // rest of the text.
        pieces.emplace_back(text.substr(begin, end - begin));
        if (end == std::string_view::npos) return pieces;
        begin = end + 1;
    }
}

std::optional<int> decimal_int(std::string_view text) {
    const std::optional<std::int64_t> value = decimal_int64(text);
    // The text is parsed as 64-bit first, so "2147483648" parses and is then refused by this range
    // check.
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<std::int64_t> decimal_int64(std::string_view text) {
    return decimal_number<std::int64_t>(text, is_digit);
}

std::optional<double> decimal_real(std::string_view text) {
    return decimal_number<double>(text, starts_real);
}
