#include "support/tty_speed.hpp"

// termios2 shows any speed, not just the table ones; it cannot be mixed with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>

int tty_speed(const std::string& device_path) {
    int fd = ::open(device_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + device_path);
    struct termios2 tio {};
    int result = ioctl(fd, TCGETS2, &tio);
    ::close(fd);
    if (result != 0) throw std::runtime_error("cannot read the settings of " + device_path);
    return static_cast<int>(tio.c_ospeed);
}
