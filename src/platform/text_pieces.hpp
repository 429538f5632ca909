#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text without white space at either end: every character that Unicode counts as white
// space (space, tab, line ends, no-break space, ideographic space, ...). Bytes that are no UTF-8
// are never white space.
std::string trimmed(std::string_view text);

// The pieces between every occurrence of `separator`, empty ones included, so that a text of
// n separators always gives n + 1 pieces.
std::vector<std::string> split(std::string_view text, char separator);

// A decimal integer with at most one sign and white space around it; nothing when the text is
// anything else or out of range.
std::optional<int> decimal_int(std::string_view text);
std::optional<std::int64_t> decimal_int64(std::string_view text);

// A decimal real number, with at most one sign, an optional fraction and exponent, and white
// space around it; nothing for anything else ("inf", "nan", hexadecimal) or out of range.
std::optional<double> decimal_real(std::string_view text);
