#include "platform/console.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The lines waiting for the terminal, and the one thread that writes them. It lives as long
// as the process: it may be stuck in a write that never returns, so nothing ever joins it.
class ConsoleBacklog {
  public:
    void put(std::string_view line) {
        std::lock_guard lock(mutex_);
        if (lines_.size() >= CONSOLE_BACKLOG_LINES || !writer_started()) {
            ++dropped_;
            return;
        }
        lines_.emplace_back(line);
        wake_.notify_one();
    }

    bool written(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return written_.wait_for(lock, limit, [this] { return idle(); });
    }

  private:
    bool idle() const { return lines_.empty() && dropped_ == 0 && !writing_; }

    bool writer_started() {
        if (started_) return true;
        try {
            std::thread([this] { write_lines(); }).detach();
            started_ = true;
        } catch (const std::system_error&) {
            // No thread now; a later line tries again.
        }
        return started_;
    }

    [[noreturn]] void write_lines() {
        for (;;) {
            console_write(next_line());
            std::lock_guard lock(mutex_);
            writing_ = false;
            if (idle()) written_.notify_all();
        }
    }

    std::string next_line() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !lines_.empty() || dropped_ > 0; });
        writing_ = true;
        if (lines_.empty()) {
            const auto dropped = dropped_;
            dropped_ = 0;
            return "(" + std::to_string(dropped) +
                   " console lines dropped: the terminal took none)";
        }
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    bool writing_ = false;
    std::deque<std::string> lines_;
    std::uint64_t dropped_ = 0;
    bool started_ = false;
};

ConsoleBacklog& console_backlog() {
    // Never destroyed: its writer may still be running when the process ends.
    static auto* backlog = new ConsoleBacklog;
    return *backlog;
}

}  // namespace

void console_write_nowait(std::string_view line) {
    console_backlog().put(line);
}

bool console_backlog_written(std::chrono::milliseconds limit) {
    return console_backlog().written(limit);
}
