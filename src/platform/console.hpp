#pragma once

#include <sstream>
#include <string>
#include <string_view>

// Diagnostic and operator lines on standard output. A line is written whole under one lock,
// so lines of different threads never interleave; items are joined by one space.
void console_write(std::string_view line);

template <class... Items>
void console_line(const Items&... items) {
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : " ") << items, first = false), ...);
    console_write(out.str());
}
