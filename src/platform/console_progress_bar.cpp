/*
 * Draws a text bar on standard error that update() redraws at most every 100 ms and close()
 * erases; the destructor also calls close().
 */
#include "platform/console_progress_bar.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

ConsoleProgressBar::ConsoleProgressBar(std::uint64_t total, std::string unit,
                                       std::string description)
    : total_(total),
      unit_(std::move(unit)),
      description_(std::move(description)),
      visible_(::isatty(STDERR_FILENO) == 1) {
    // The first draw happens at once, before any update arrives.
    draw();
}

ConsoleProgressBar::~ConsoleProgressBar() {
    close();
}

void ConsoleProgressBar::update(std::uint64_t count) {
    done_ += count;
    if (std::chrono::steady_clock::now() - last_draw_ >= std::chrono::milliseconds(100)) draw();
}

void ConsoleProgressBar::close() {
    // Only a line this bar drew is erased; clearing visible_ makes later draws and closes do
    // nothing apart from the flush.
    if (visible_ && drawn_) std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    visible_ = false;
}

void ConsoleProgressBar::draw() {
    if (!visible_) return;
    last_draw_ = std::chrono::steady_clock::now();
    constexpr int kWidth = 30;
    // Protocol bytes count too, so the bytes written can pass the file's size.
    const double fraction =
        total_ ? std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)) : 1.0;
    // For example, 150 of 200 gives 0.75, so 22 of the 30 cells are filled (22.5 truncated) and
    // the bar shows 75%; a total of zero shows as full.
    const int filled = static_cast<int>(fraction * kWidth);
    std::fprintf(stderr, "\r\x1b[K%s: %3d%%|%s%s| %llu/%llu %s", description_.c_str(),
                 static_cast<int>(fraction * 100),
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(),
                 static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_),
                 unit_.c_str());
    std::fflush(stderr);
    drawn_ = true;
}
