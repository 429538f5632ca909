/*
 * Reads loosely typed JSON values from the UI as a truth value or as an int. json_truthy decides
 * by the value's JSON type alone. whole_number accepts booleans, numbers and decimal texts, and
 * rejects every other type with a std::runtime_error that names the key.
 */
#include "restapi/request_values.hpp"

#include "platform/text_pieces.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

bool json_truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        default:
            // Arrays, maps and any other type land here: true as soon as they hold an element.
            return !value.empty();
    }
}

namespace {

int checked_int(double number, const char* key) {
    // Truncation comes before the range check, so 2147483647.9 becomes 2147483647 and passes, and
    // -3.7 gives -3; NaN and infinities fail the isfinite test.
    double whole = std::trunc(number);
    if (!std::isfinite(whole) || whole < std::numeric_limits<int>::min() ||
        whole > std::numeric_limits<int>::max())
        throw std::runtime_error(std::string(key) + " is out of range");
    return static_cast<int>(whole);
}

}  // namespace

int whole_number(const Json& value, const char* key) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Integers also go through double, so 3000000000 fails the range check instead of wrapping
    // around.
    if (value.is_number()) return checked_int(value.get<double>(), key);
    if (value.is_string()) {
        // A text that decimal_int cannot read, such as "12a", throws with the text quoted in the
        // message.
        std::optional<int> number = decimal_int(value.get_ref<const std::string&>());
        if (!number)
            throw std::runtime_error("invalid literal for " + std::string(key) + ": '" +
                                     value.get<std::string>() + "'");
        return *number;
    }
    throw std::runtime_error(std::string(key) + " must be a number, not " + value.type_name());
}
