#include "support/deaf_board.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

DeafBoard::DeafBoard()
    : sender_([this] {
          while (!stop_) {
              pty_.write(".");
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
      }) {}

DeafBoard::~DeafBoard() {
    stop_ = true;
    sender_.join();
    if (listener_.joinable()) listener_.join();
}

void DeafBoard::fill() {
    int fd = ::open(device().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + device());
    const std::string block(4096, 'x');
    // The kernel moves what the line holds on towards the reader's buffer in the background,
    // which makes room again for a while: full means no room even after a pause.
    for (int quiet_pauses = 0; quiet_pauses < 3;) {
        bool took = false;
        while (::write(fd, block.data(), block.size()) > 0) took = true;
        quiet_pauses = took ? 0 : quiet_pauses + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
}

void DeafBoard::listen() {
    if (listener_.joinable()) return;
    listener_ = std::thread([this] {
        while (!stop_) {
            pollfd pfd{pty_.master_fd(), POLLIN, 0};
            if (::poll(&pfd, 1, 10) <= 0) continue;
            char buffer[4096];
            if (::read(pty_.master_fd(), buffer, sizeof buffer) <= 0) return;
        }
    });
}
