/*
 * Wraps a pseudo-terminal pair for serial tests: the constructor opens and unlocks the master and
 * records the slave's path, write pushes every byte through the master, and read and read_until
 * share one polling loop that gathers master-side input until a scaled deadline.
 */
#include "support/pty_pair.hpp"

#include "support/wait_scale.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

PtyPair::PtyPair() {
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // grantpt and unlockpt must succeed before the slave side can be opened.
    if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slave_path_ = ptsname(master_fd_);
    // Raw master side so the bytes the code writes arrive unchanged.
    termios tio{};
    tcgetattr(master_fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(master_fd_, TCSANOW, &tio);
}

PtyPair::~PtyPair() {
    close_master();
}

void PtyPair::close_master() {
    if (master_fd_ >= 0) {
        ::close(master_fd_);
        // Reset to -1 so that a later call or the destructor closes nothing twice.
        master_fd_ = -1;
    }
}

void PtyPair::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_fd_, bytes.data() + done, bytes.size() - done);
        // A write that makes no progress throws instead of spinning.
        if (n <= 0) throw std::runtime_error("pty write failed");
        done += static_cast<std::size_t>(n);
    }
}

namespace {
template <class Done>
std::string read_while(int fd, int timeout_ms, Done done) {
    std::string out;
    auto deadline =
        std::chrono::steady_clock::now() + scaled(std::chrono::milliseconds(timeout_ms));
    while (!done(out)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // left is recomputed on each pass, so many short reads never stretch the overall deadline.
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        // Timeouts and interrupted polls go back to the loop, where the deadline check ends it.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of file or a read error returns what arrived so far.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}
}  // namespace

std::string PtyPair::read(std::size_t count, int timeout_ms) {
    return read_while(master_fd_, timeout_ms,
                      [count](const std::string& s) { return s.size() >= count; });
}

std::string PtyPair::read_until(const std::string& needle, int timeout_ms) {
    return read_while(master_fd_, timeout_ms, [&needle](const std::string& s) {
        return s.find(needle) != std::string::npos;
    });
}
