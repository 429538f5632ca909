#include "support/stuck_stdout.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

StuckStdout::StuckStdout() {
    std::fflush(stdout);
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    read_end_ = ends[0];
    const int write_end = ends[1];
    // Fill it without blocking, then make writes block as a terminal's do.
    fcntl(write_end, F_SETFL, fcntl(write_end, F_GETFL) | O_NONBLOCK);
    const std::vector<char> block(4096, 'x');
    while (write(write_end, block.data(), block.size()) > 0) {
    }
    while (write(write_end, block.data(), 1) > 0) {
    }
    fcntl(write_end, F_SETFL, fcntl(write_end, F_GETFL) & ~O_NONBLOCK);
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(write_end, STDOUT_FILENO);
    close(write_end);
}

StuckStdout::~StuckStdout() {
    // Reading ends every blocked write; the pipe ends once the last writer has let go of it.
    std::thread reader([fd = read_end_] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    });
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    reader.join();
    close(read_end_);
}
