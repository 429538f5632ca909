/*
 * Finds the virtual board's control socket path and builds its address; under sudo the path uses
 * the invoking user's uid, so tools run with or without sudo meet at the same file.
 */
#include "board_control.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

uid_t board_user() {
    const char* sudo_uid = std::getenv("SUDO_UID");
    if (geteuid() == 0 && sudo_uid && *sudo_uid)
        return static_cast<uid_t>(std::strtoul(sudo_uid, nullptr, 10));
    return getuid();
}

std::string board_control_path() {
    const char* named = std::getenv(BOARD_CONTROL_VARIABLE);
    if (named && *named) return named;
    return "/tmp/board-sim-" + std::to_string(board_user()) + ".control";
}

sockaddr_un unix_socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path filling it exactly is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        throw std::runtime_error("unusable control socket path '" + path + "'");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}
