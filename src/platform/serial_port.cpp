/*
 * Opens a serial device or pseudo-terminal in non-blocking raw mode and moves bytes through it,
 * with poll doing the waiting. Every failed setting goes through check_setting. It forgives a
 * pseudo-terminal's ENOTTY and EINVAL but throws LinkError for any other device. Reads return zero
 * bytes on a timeout or interruption. Writes loop until all is sent or the caller asks to stop. A
 * hang-up, or an empty read after poll reported data, counts as disconnection.
 */
#include "platform/serial_port.hpp"

#include "platform/nul_free.hpp"

// termios2 carries arbitrary baud rates (BOTHER); it cannot be mixed with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/major.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Appends the system's text for the current errno.
std::string system_error_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool detected_pseudo_terminal(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && is_pseudo_terminal(status.st_rdev);
}

}  // namespace

// Unix98 pseudo-terminals span a range of major numbers for masters and slaves; the older kind has
// one major number for each side.
bool is_pseudo_terminal(dev_t device) {
    const unsigned int number = major(device);
    const bool unix98 = number >= UNIX98_PTY_MASTER_MAJOR &&
                        number < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
    return unix98 || number == PTY_MASTER_MAJOR || number == PTY_SLAVE_MAJOR;
}

SerialPort::SerialPort(const std::string& path, int baud_rate, DeviceKind kind)
    : path_(path), baud_rate_(baud_rate) {
    require_nul_free(path, "port name");
    // O_NONBLOCK keeps open from waiting on the modem lines and keeps later reads and writes from
    // blocking; O_NOCTTY keeps the port from becoming the controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw LinkError(system_error_text("could not open port " + path));
    // A regular file of that name is no port, though it would take every setting silently.
    if (!isatty(fd_)) {
        close();
        throw LinkError("could not open port " + path + ": not a terminal device");
    }
    pseudo_terminal_ = kind == DeviceKind::as_detected ? detected_pseudo_terminal(fd_)
                                                       : kind == DeviceKind::pseudo_terminal;
    // A throwing constructor runs no destructor, so the descriptor is closed here.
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
    // A second call finds fd_ at -1 and does nothing.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void SerialPort::check_setting(int result, const char* what) const {
    if (result == 0) return;
    // errno is saved before building the message can change it.
    const int error = errno;
    // A pseudo-terminal drives no wire: a modem line, a speed or a setting it refuses changes
    // nothing. A serial device left in another state would garble or lose the board's bytes.
    if (pseudo_terminal_ && (error == ENOTTY || error == EINVAL)) return;
    throw LinkError(std::string(what) + " " + path_ + ": " + std::strerror(error));
}

void SerialPort::configure() {
    struct termios2 tio {};
    if (ioctl(fd_, TCGETS2, &tio) != 0) {
        // Nothing to change on a pseudo-terminal that will not even report its settings.
        check_setting(-1, "could not read the settings of port");
        return;
    }
    // Raw mode: no input translation, flow control, output processing, echo or signal characters.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CBAUD is cleared and BOTHER set, so the speed is taken as a plain number from c_ispeed and
    // c_ospeed, for example 250000.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
    tio.c_ispeed = static_cast<speed_t>(baud_rate_);
    tio.c_ospeed = static_cast<speed_t>(baud_rate_);
    // Reads return at once with whatever is there; the waiting is left to poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    check_setting(ioctl(fd_, TCSETS2, &tio), "could not configure port");
    // DTR and RTS are raised.
    int lines = TIOCM_DTR | TIOCM_RTS;
    check_setting(ioctl(fd_, TIOCMBIS, &lines), "could not set the modem lines of port");
}

// All settings are applied anew, not just the speed.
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
    // The millisecond count is narrowed to int for poll; 0 returns at once.
    int ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    if (ready < 0) {
        if (errno == EINTR) return 0;
        throw LinkError(system_error_text("port " + path_));
    }
    if (ready == 0) return 0;
    ssize_t n = ::read(fd_, data, size);
    if (n > 0) return static_cast<std::size_t>(n);
    // Nothing to read just now gives 0 bytes, the same as a timeout.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    // A device that reports readable but yields nothing, or EIO, has gone away.
    throw LinkError(n == 0 ? "port " + path_ + " was disconnected"
                           : system_error_text("port " + path_));
}

std::string SerialPort::read_available() {
    std::string out;
    std::uint8_t buffer[4096];
    while (true) {
        // A zero timeout takes what is waiting without sleeping and stops at the first empty read.
        std::size_t n = read_some(buffer, sizeof buffer, std::chrono::milliseconds(0));
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buffer), n);
    }
    return out;
}

void SerialPort::write_all(std::string_view data) {
    write_all_while(data, [] { return true; });
}

// Returns false when keep_waiting says stop; part of the data may already have been sent by then.
bool SerialPort::write_all_while(std::string_view data, const std::function<bool()>& keep_waiting) {
    // Short enough that a stop is noticed at once, long enough not to spin.
    constexpr int ROOM_WAIT_MS = 20;
    if (fd_ < 0) throw LinkError("port " + path_ + " is closed");
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // keep_waiting is asked only when the device has no room, once before each wait.
            if (!keep_waiting()) return false;
            pollfd pfd{fd_, POLLOUT, 0};
            if (::poll(&pfd, 1, ROOM_WAIT_MS) < 0 && errno != EINTR)
                throw LinkError(system_error_text("port " + path_));
            // A hang-up or error on the port means the device is gone.
            if (pfd.revents & (POLLHUP | POLLERR))
                throw LinkError("port " + path_ + " was disconnected");
            continue;
        }
        throw LinkError(system_error_text("could not write to port " + path_));
    }
    return true;
}

void SerialPort::drain() {
    // TCSBRK with a nonzero argument sends no break; it waits until all queued output has been
    // sent.
    if (fd_ >= 0) check_setting(ioctl(fd_, TCSBRK, 1), "could not drain port");
}
