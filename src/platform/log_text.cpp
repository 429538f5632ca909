/*
 * Walks the text byte by byte, replaces control bytes with printable escapes and copies every
 * other byte unchanged.
 */
#include "platform/log_text.hpp"

#include <cstddef>
#include <cstdio>

namespace {

void append_hex(std::string& out, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

// C1 controls (U+0080 to U+009F) in UTF-8: 0xC2 followed by 0x80 to 0x9F.
bool is_c1_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::string escaped_for_log(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            // Doubling the backslash keeps an escape made below distinct from the same characters
            // already present in the text.
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            append_hex(out, byte);
        } else if (is_c1_at(text, i)) {
            // Both bytes of the sequence are escaped, so C2 85 becomes \xc2\x85; a C2 not followed
            // by 80 to 9F is copied as ordinary text.
            append_hex(out, byte);
            append_hex(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}
