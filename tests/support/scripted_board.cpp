/*
 * Runs a serve thread that polls the pseudo-terminal master, splits what it reads into lines,
 * records each line under mutex_ and writes the responder's reply back. With chatter on, it also
 * sends "." once per period. send takes the same mutex, so replies from the thread and writes from
 * the test never interleave. Stopping sets stop_ and joins the thread, which the loop notices
 * within one 5 ms poll.
 */
#include "support/scripted_board.hpp"

#include <poll.h>
#include <unistd.h>

ScriptedBoard::ScriptedBoard(Responder responder)
    : responder_(std::move(responder)), thread_([this] { serve(); }) {}

ScriptedBoard::~ScriptedBoard() {
    stop_ = true;
    // joinable() covers the case where unplug() has already joined the thread.
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> ScriptedBoard::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void ScriptedBoard::set_chatter(std::chrono::milliseconds period) {
    // A period of zero or less turns chatter off, and serve() reads the value afresh on each pass.
    chatter_ms_ = period.count();
}

void ScriptedBoard::send(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    pty_.write(bytes);
}

void ScriptedBoard::unplug() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // The master is closed only after the thread has joined, so serve() never polls a closed
    // descriptor.
    pty_.close_master();
}

void ScriptedBoard::serve() {
    std::string pending;
    auto last_chatter = std::chrono::steady_clock::now();
    while (!stop_) {
        pollfd pfd{pty_.master_fd(), POLLIN, 0};
        if (::poll(&pfd, 1, 5) > 0 && (pfd.revents & POLLIN)) {
            char buffer[4096];
            ssize_t n = ::read(pty_.master_fd(), buffer, sizeof buffer);
            if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
        }
        // A partial line waits in pending for its line feed: one read of "a\nb\nc" yields "a\n"
        // and "b\n" and keeps "c".
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
            // The responder runs outside the lock, and an empty reply writes nothing.
            std::string reply = responder_(line);
            if (!reply.empty()) send(reply);
        }
        auto period = std::chrono::milliseconds(chatter_ms_.load());
        auto now = std::chrono::steady_clock::now();
        // Dots are paced by the 5 ms poll, so each one comes at the period or up to one poll after
        // it.
        if (period.count() > 0 && now - last_chatter >= period) {
            send(".");
            last_chatter = now;
        }
    }
}
