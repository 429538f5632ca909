#include "platform/letter_case.hpp"

#include "platform/text_encoding.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/errorcode.h>

#include <stdexcept>

namespace {

enum class Case { Upper, Lower };

std::string mapped(std::string_view text, Case to) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    icu::ErrorCode error;
    // The root locale: an error text has no language of its own.
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (to == Case::Upper)
        icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, error);
    else
        icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, error);
    if (error.isFailure())
        throw std::runtime_error(std::string("case mapping: ") + error.errorName());
    return out;
}

}  // namespace

std::string capitalized(std::string_view text) {
    if (text.empty()) return {};
    const auto first = first_utf8_char(text);
    const std::size_t first_length = first ? first->length : 1;
    // Lowering the whole text keeps the context that some letters need (a final sigma); the
    // first character's own lower case stands at its start.
    const std::string lower = mapped(text, Case::Lower);
    const std::string first_lower = mapped(text.substr(0, first_length), Case::Lower);
    const std::string first_upper = mapped(text.substr(0, first_length), Case::Upper);
    if (lower.starts_with(first_lower)) return first_upper + lower.substr(first_lower.size());
    return first_upper + mapped(text.substr(first_length), Case::Lower);
}
