/*
 * Writes each line with its newline under one function-local static mutex and flushes at once,
 * keeping the lines of different threads whole.
 */
#include "platform/console.hpp"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& console_mutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

void console_write(std::string_view line) {
    std::lock_guard lock(console_mutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
