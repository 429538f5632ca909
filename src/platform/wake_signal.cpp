/*
 * Wraps a nonblocking eventfd: raise adds one to its counter, which makes it readable, and clear
 * reads the counter back to zero.
 */
#include "platform/wake_signal.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(std::string("no wake signal: ") + std::strerror(errno));
}

WakeSignal::~WakeSignal() {
    ::close(fd_);
}

void WakeSignal::raise() {
    const std::uint64_t one = 1;
    // Only a counter at its limit refuses, and that one is raised already.
    [[maybe_unused]] const auto ignored = ::write(fd_, &one, sizeof one);
}

void WakeSignal::clear() {
    std::uint64_t count;
    // One read returns and zeroes the whole counter, so any number of raises is cleared at once.
    // With nothing raised, the nonblocking read just fails.
    [[maybe_unused]] const auto ignored = ::read(fd_, &count, sizeof count);
}
