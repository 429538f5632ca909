/*
 * Creates a pseudo-terminal, opens its slave end and puts it in raw mode, and publishes the
 * slave's path through a symbolic link; the board then reads and writes through the master
 * descriptor. The destructor removes the link only while it still points at this object's device,
 * so a link that another board has replaced stays. Each read polls once and returns at most one
 * buffer's worth.
 */
#include "pty_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {
std::string system_error_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}
}  // namespace

PtyLink::PtyLink(std::filesystem::path link) : link_(std::move(link)) {
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0)
        throw std::runtime_error(system_error_text("no pseudo-terminal"));
    device_ = ptsname(master_fd_);
    slave_fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) throw std::runtime_error(system_error_text("cannot open " + device_));
    // Raw until the host configures the line itself: nothing echoed or translated meanwhile.
    termios tio{};
    tcgetattr(slave_fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_fd_, TCSANOW, &tio);

    std::error_code error;
    // Only an existing symbolic link is removed; a regular file or directory at that path makes
    // create_symlink throw std::filesystem::filesystem_error.
    if (std::filesystem::is_symlink(link_, error)) std::filesystem::remove(link_, error);
    std::filesystem::create_symlink(device_, link_);
}

PtyLink::~PtyLink() {
    std::error_code error;
    if (std::filesystem::is_symlink(link_, error) &&
        std::filesystem::read_symlink(link_, error) == device_)
        std::filesystem::remove(link_, error);
    if (slave_fd_ >= 0) ::close(slave_fd_);
    if (master_fd_ >= 0) ::close(master_fd_);
}

std::string PtyLink::read(std::chrono::milliseconds timeout) {
    pollfd pfd{master_fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    // A timeout, an interrupted poll and a poll error all give the same empty string.
    if (ready <= 0) return {};
    char buffer[4096];
    ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

void PtyLink::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes would otherwise loop forever, so it is reported along with real
        // errors; partial writes just advance the view.
        if (n <= 0) throw std::runtime_error(system_error_text("cannot write to " + device_));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}
