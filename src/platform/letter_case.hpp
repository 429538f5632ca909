#pragma once

#include <string>
#include <string_view>

// A UTF-8 text with its first character upper-cased and every other character lower-cased, by
// Unicode's full case mappings (so "ß" at the start becomes "SS", and a Greek word ends in "ς").
// Bytes that are no UTF-8 stay as they are.
std::string capitalized(std::string_view text);
