#pragma once

#include "platform/real_text.hpp"

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

// Diagnostic and operator lines on standard output. A line is written whole under one lock,
// so lines of different threads never interleave; items are joined by one space.
void console_write(std::string_view line);

// Real numbers go out whole, in their shortest form that reads back as the same value.
template <class Item>
void put_console_item(std::ostringstream& out, const Item& item) {
    if constexpr (std::is_floating_point_v<Item>)
        out << real_text(static_cast<double>(item));
    else
        out << item;
}

template <class... Items>
void console_line(const Items&... items) {
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : " "), put_console_item(out, items), first = false), ...);
    console_write(out.str());
}
