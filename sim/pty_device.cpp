#include "pty_device.hpp"

#include "platform/fd_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

void make_raw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return;
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

PtyDevice::PtyDevice(std::string link, bool discard_unread)
    : discard_unread_(discard_unread), link_(std::move(link)) {
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0)
        throw LinkError(std::string("no pseudo-terminal: ") + std::strerror(errno));
    const std::string slave = ptsname(master_fd_);
    slave_fd_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) throw LinkError("could not open " + slave);
    // Raw on both sides: no echo, no line editing, every byte value passes unchanged.
    make_raw(master_fd_);
    make_raw(slave_fd_);
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    std::filesystem::create_symlink(slave, link_);
}

PtyDevice::~PtyDevice() {
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    if (slave_fd_ >= 0) ::close(slave_fd_);
    if (master_fd_ >= 0) ::close(master_fd_);
}

std::size_t PtyDevice::read_some(std::uint8_t* data, std::size_t size,
                                 std::chrono::milliseconds timeout) {
    return FdStream(master_fd_).read_some(data, size, timeout);
}

void PtyDevice::write_all(std::string_view data) {
    // The protocol only writes after the host has read our last piece, except when nobody
    // answers; dropping the leftovers keeps a host that opens the port later from reading a
    // pile of stale requests.
    if (discard_unread_) discard_unread_output();
    FdStream(master_fd_).write_all(data);
}

void PtyDevice::discard_unread_output() {
    tcflush(slave_fd_, TCIFLUSH);
}
