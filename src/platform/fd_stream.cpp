/*
 * Reads and writes a borrowed descriptor for ByteStream users, and turns end of stream and hard
 * errors into LinkError.
 */
#include "platform/fd_stream.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

std::size_t FdStream::read_some(std::uint8_t* data, std::size_t size,
                                std::chrono::milliseconds timeout) {
    pollfd pfd{fd_, POLLIN, 0};
    // A timeout or a failed poll yields 0 bytes, the same as EAGAIN or EINTR on the read below.
    if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return 0;
    const ssize_t n = ::read(fd_, data, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    throw LinkError(n == 0 ? std::string("the other side went away")
                           : std::string("read failed: ") + std::strerror(errno));
}

void FdStream::write_all(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        // A short write just advances the view; EINTR and EAGAIN retry the same bytes until all of
        // them are out.
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            throw LinkError(std::string("write failed: ") + std::strerror(errno));
        }
    }
}
