// prb310reset: resets the board behind the debug probe. This stand-in resets the virtual board
// (board-sim --mode cli) through its control socket: exit status 0 once the board confirms the
// reset, 1 with the reason on standard error when no board could be reset.

#include "board_control.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

constexpr int ANSWER_TIMEOUT_S = 5;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string request_reset(const std::string& path) {
    const sockaddr_un address = unix_socket_address(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("no socket");
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("no board reachable at " + path);
    timeval timeout{ANSWER_TIMEOUT_S, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (send(fd, RESET_REQUEST.data(), RESET_REQUEST.size(), MSG_NOSIGNAL) < 0)
        fail("the board at " + path + " took no request");
    std::string answer;
    char c = 0;
    while (recv(fd, &c, 1, 0) == 1) {
        answer += c;
        if (c == '\n') break;
    }
    return answer;
}

}  // namespace

int main() {
    const std::string path = board_control_path();
    try {
        if (request_reset(path) != RESET_DONE)
            throw std::runtime_error("the board at " + path + " did not confirm the reset");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "prb310reset: %s\n", failure.what());
        return 1;
    }
    std::printf("prb310reset: board reset\n");
    return 0;
}
