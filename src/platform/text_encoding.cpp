/*
 * Checks, decodes, converts and cuts UTF-8 text, all built on one validator, sequence_length,
 * which accepts only well-formed sequences. code_of decodes only what that validator has passed.
 */
#include "platform/text_encoding.hpp"

#include <cstdint>

namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 if there is none.
std::size_t sequence_length(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::uint8_t lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    // Every continuation byte lies in 80..BF; only the second byte's range is narrowed below.
    // After E0 it must be at least A0 (no overlong form), after ED at most 9F (no surrogates),
    // after F0 at least 90, and after F4 at most 8F (nothing past U+10FFFF).
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // C0 and C1 could only start overlong two-byte forms, and F5 and above would encode values
        // past U+10FFFF, so none of them starts a sequence.
        return 0;
    }
    if (bytes.size() < length) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    return length;
}

bool is_continuation(char byte) {
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}

// The code point of a sequence that `sequence_length` found well-formed.
char32_t code_of(std::string_view sequence) {
    // The mask is indexed by the sequence length. For C3 A9, the two-byte mask 1F keeps 03, and
    // then (03 << 6) | 29 gives E9.
    constexpr std::uint8_t lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = static_cast<std::uint8_t>(sequence[0]) & lead_bits[sequence.size()];
    for (char byte : sequence.substr(1))
        code = (code << 6) | (static_cast<std::uint8_t>(byte) & 0x3F);
    return code;
}

}  // namespace

std::optional<Utf8Char> first_utf8_char(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::size_t length = sequence_length(bytes);
    if (length == 0) return std::nullopt;
    return Utf8Char{code_of(bytes.substr(0, length)), length};
}

std::optional<Utf8Char> last_utf8_char(std::string_view bytes) {
    for (std::size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
        const std::string_view tail = bytes.substr(bytes.size() - length);
        if (sequence_length(tail) == length) return Utf8Char{code_of(tail), length};
        // Tails grow one byte at a time, up to four. A failed tail that starts with a byte other
        // than a continuation byte ends the search, because any longer tail would hold that byte
        // in a continuation position.
        if (!is_continuation(tail[0])) break;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t length = sequence_length(bytes);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto code = static_cast<std::uint8_t>(c);
        if (code < 0x80) {
            out += c;
        } else {
            // Codes 80..FF become two bytes: E9 gives C3, then A9.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> utf8_pieces(std::string_view text, std::size_t count) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        std::size_t size = 0;
        for (std::size_t chars = 0; chars < count && size < text.size(); ++chars) {
            std::size_t length = sequence_length(text.substr(size));
            // A malformed byte is taken alone, so each piece advances by at least one byte and the
            // loop ends.
            size += length == 0 ? 1 : length;
        }
        pieces.emplace_back(text.substr(0, size));
        text.remove_prefix(size);
    }
    return pieces;
}
