#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Splits one flash configuration line the way a POSIX shell splits words, except that only the
// space character separates tokens and an unquoted "#" ends the line, even inside a token.
// Throws std::invalid_argument on a quotation mark that is never closed or a trailing backslash.
std::vector<std::string> split_flash_line(std::string_view line);

// The "key=value" options of a line, in line order; tokens without "=" are dropped and a key
// given twice keeps its last value.
std::vector<std::pair<std::string, std::string>> flash_line_options(std::string_view line);
