#include "platform/serial_port.hpp"

// termios2 carries arbitrary baud rates (BOTHER); it cannot be mixed with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string system_error_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Pseudo-terminals and some adapters refuse modem-line and speed requests.
bool ignorable(int error) {
    return error == ENOTTY || error == EINVAL;
}

}  // namespace

SerialPort::SerialPort(const std::string& path, int baud_rate)
    : path_(path), baud_rate_(baud_rate) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw LinkError(system_error_text("could not open port " + path));
    // A regular file of that name is no port, though it would take every setting silently.
    if (!isatty(fd_)) {
        close();
        throw LinkError("could not open port " + path + ": not a terminal device");
    }
    try {
        configure();
    } catch (...) {
        close();
        throw;
    }
}

SerialPort::~SerialPort() {
    close();
}

void SerialPort::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SerialPort::configure() {
    struct termios2 tio {};
    if (ioctl(fd_, TCGETS2, &tio) != 0) {
        if (ignorable(errno)) return;
        throw LinkError(system_error_text("could not configure port " + path_));
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
    tio.c_ispeed = static_cast<speed_t>(baud_rate_);
    tio.c_ospeed = static_cast<speed_t>(baud_rate_);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (ioctl(fd_, TCSETS2, &tio) != 0 && !ignorable(errno))
        throw LinkError(system_error_text("could not configure port " + path_));
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIS, &lines) != 0 && !ignorable(errno))
        throw LinkError(system_error_text("could not set modem lines of " + path_));
}

void SerialPort::set_baud_rate(int baud_rate) {
    baud_rate_ = baud_rate;
    configure();
}

std::size_t SerialPort::bytes_waiting() const {
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) != 0) throw LinkError(system_error_text("port " + path_));
    return static_cast<std::size_t>(count);
}

std::size_t SerialPort::read_some(std::uint8_t* data, std::size_t size,
                                  std::chrono::milliseconds timeout) {
    if (fd_ < 0) throw LinkError("port " + path_ + " is closed");
    pollfd pfd{fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    if (ready < 0) {
        if (errno == EINTR) return 0;
        throw LinkError(system_error_text("port " + path_));
    }
    if (ready == 0) return 0;
    ssize_t n = ::read(fd_, data, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    // A device that reports readable but yields nothing, or EIO, has gone away.
    throw LinkError(n == 0 ? "port " + path_ + " was disconnected"
                           : system_error_text("port " + path_));
}

std::string SerialPort::read_available() {
    std::string out;
    std::uint8_t buffer[4096];
    while (true) {
        std::size_t n = read_some(buffer, sizeof buffer, std::chrono::milliseconds(0));
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buffer), n);
    }
    return out;
}

void SerialPort::write_all(std::string_view data) {
    if (fd_ < 0) throw LinkError("port " + path_ + " is closed");
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd{fd_, POLLOUT, 0};
            if (::poll(&pfd, 1, 1000) < 0 && errno != EINTR)
                throw LinkError(system_error_text("port " + path_));
            if (pfd.revents & (POLLHUP | POLLERR))
                throw LinkError("port " + path_ + " was disconnected");
            continue;
        }
        throw LinkError(system_error_text("could not write to port " + path_));
    }
}

void SerialPort::drain() {
    if (fd_ >= 0 && ioctl(fd_, TCSBRK, 1) != 0 && !ignorable(errno))
        throw LinkError(system_error_text("port " + path_));
}
