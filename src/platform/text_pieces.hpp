#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text without white space (space, tab, line ends, vertical tab, form feed) at either end.
std::string trimmed(std::string_view text);

// The pieces between every occurrence of `separator`, empty ones included, so that a text of
// n separators always gives n + 1 pieces.
std::vector<std::string> split(std::string_view text, char separator);

// A decimal integer with an optional sign and white space around it; nothing when the text is
// anything else or out of range.
std::optional<int> decimal_int(std::string_view text);

// The text as one word of a POSIX shell command line, every character of it taken literally:
// unchanged when it is made of letters, digits and "@%+=:,./-_" only, otherwise inside single
// quotes, each single quote written as '"'"'.
std::string shell_quoted(std::string_view text);
