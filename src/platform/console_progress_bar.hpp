#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A one-line progress bar on standard error that disappears when closed. It draws only on a
// terminal, and at most ten times a second, so logs and pipes stay clean.
class ConsoleProgressBar {
  public:
    ConsoleProgressBar(std::uint64_t total, std::string unit, std::string description);
    ~ConsoleProgressBar();
    ConsoleProgressBar(const ConsoleProgressBar&) = delete;
    ConsoleProgressBar& operator=(const ConsoleProgressBar&) = delete;

    void update(std::uint64_t count);
    void close();

  private:
    void draw();

    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::string unit_;
    std::string description_;
    bool visible_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
};
