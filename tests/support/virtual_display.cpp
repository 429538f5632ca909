/*
 * Starts an Xvfb server for a test and learns the display number it took through a pipe passed
 * with -displayfd. It then points DISPLAY at that server. The destructor restores the earlier
 * DISPLAY, or removes it when there was none, and ends the server.
 */
#include "support/virtual_display.hpp"

#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

constexpr int START_TIMEOUT_MS = 20000;

// Xvfb writes the display number it took, then a line feed, into the given descriptor.
std::string read_display_number(int fd) {
    std::string number;
    char c;
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        // Twenty seconds of silence, a read error or end of file (Xvfb gone before writing) all
        // give an empty number, which the constructor treats as a failed start.
        if (poll(&ready, 1, START_TIMEOUT_MS) <= 0 || read(fd, &c, 1) != 1) return "";
        if (c == '\n') return number;
        number += c;
    }
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Only the write end goes over to Xvfb.
    fcntl(ends[1], F_SETFD, 0);
    try {
        SpawnOptions options;
        options.discard_output = true;
        pid_ = spawn_process({"Xvfb", "-displayfd", std::to_string(ends[1]), "-nolisten", "tcp",
                              "-screen", "0", "1024x768x24"},
                             options);
    } catch (...) {
        close(ends[0]);
        close(ends[1]);
        throw;
    }
    // The parent drops its copy of the write end so that, should Xvfb exit, the read sees end of
    // file instead of waiting out the timeout.
    close(ends[1]);
    const std::string number = read_display_number(ends[0]);
    close(ends[0]);
    if (number.empty()) {
        end_process(pid_);
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
    if (const char* display = std::getenv("DISPLAY")) previous_ = display;
    setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
    if (previous_) {
        setenv("DISPLAY", previous_->c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    end_process(pid_);
}
