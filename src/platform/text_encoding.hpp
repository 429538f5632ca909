#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Board text is ISO-8859-1 held one char per byte; the rest of the program speaks UTF-8.

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Each byte taken as the character with the same code, encoded as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// Consecutive pieces of at most `count` characters of a UTF-8 text; a malformed byte counts as
// one character.
std::vector<std::string> utf8_pieces(std::string_view text, std::size_t count);

// One character of a UTF-8 text: its code point and how many bytes it takes.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};

// The well-formed character at the start, or at the end, of the bytes; nothing when there is
// none there (no bytes, or a malformed sequence).
std::optional<Utf8Char> first_utf8_char(std::string_view bytes);
std::optional<Utf8Char> last_utf8_char(std::string_view bytes);
