#pragma once

#include "platform/real_text.hpp"

#include <chrono>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

// Diagnostic and operator lines on standard output. A line is written whole under one lock,
// so lines of different threads never interleave; items are joined by one space.
void console_write(std::string_view line);

// For a thread that serves others and must never wait on the terminal (an event loop): the
// line is handed to a writer thread and the call returns at once. While the terminal takes
// nothing (paused with Ctrl-S, or a pipe nobody reads) lines beyond CONSOLE_BACKLOG_LINES are
// dropped; the writer says how many once it can write again.
void console_write_nowait(std::string_view line);
inline constexpr std::size_t CONSOLE_BACKLOG_LINES = 256;
// Waits until every line handed to console_write_nowait() is out, for at most `limit`;
// false when the terminal did not take them in time.
bool console_backlog_written(std::chrono::milliseconds limit);

// Real numbers go out whole, in their shortest form that reads back as the same value.
template <class Item>
void put_console_item(std::ostringstream& out, const Item& item) {
    if constexpr (std::is_floating_point_v<Item>)
        out << real_text(static_cast<double>(item));
    else
        out << item;
}

template <class... Items>
std::string console_text(const Items&... items) {
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : " "), put_console_item(out, items), first = false), ...);
    return out.str();
}

template <class... Items>
void console_line(const Items&... items) {
    console_write(console_text(items...));
}

template <class... Items>
void console_line_nowait(const Items&... items) {
    console_write_nowait(console_text(items...));
}
