/*
 * Finds a TCP port the server can listen on. port_number turns the command-line text into a
 * checked number, and get_free_port probes upward from it with is_port_in_use, which binds a
 * throwaway loopback socket to each candidate.
 */
#include "shell/free_port.hpp"

#include "platform/logging.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace {
constexpr int HIGHEST_PORT = 65535;
}

bool is_port_in_use(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket that cannot be made counts as in use, so the search moves on rather than offering a
    // port it could not test.
    if (fd < 0) {
        root_logger()->debug("{}", std::strerror(errno));
        return true;
    }
    // As the HTTP server binds: a port that only holds connections of an earlier run waiting
    // out their close (TIME_WAIT) is free for a new listener; a listening one is not.
    int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool in_use = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    if (in_use) {
        if (errno == EADDRINUSE) {
            root_logger()->debug("Port {} is already in use", port);
        } else {
            root_logger()->debug("{}", std::strerror(errno));
        }
    }
    close(fd);
    return in_use;
}

int port_number(const std::string& text) {
    auto begin = text.find_first_not_of(" \t");
    auto end = text.find_last_not_of(" \t");
    if (begin == std::string::npos)
        throw std::invalid_argument("invalid port number: '" + text + "'");
    // Blanks and tabs around the number are dropped and one leading '+' is allowed: " +8080 "
    // gives 8080, while "80x", "" or a lone "+" throw.
    std::string_view digits(text.data() + begin, end - begin + 1);
    if (digits.front() == '+') digits.remove_prefix(1);
    int value = 0;
    auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size()) {
        throw std::invalid_argument("invalid port number: '" + text + "'");
    }
    // A leading minus gets through from_chars, so "-5" is turned away here with the range message;
    // a value too big for int has already failed above as invalid.
    if (value < 1 || value > HIGHEST_PORT) {
        throw std::invalid_argument("port number out of range 1-65535: " + text);
    }
    return value;
}

std::pair<std::string, int> get_free_port(const std::string& address, int port) {
    if (port < 1 || port > HIGHEST_PORT) {
        throw std::invalid_argument("port number out of range 1-65535: " + std::to_string(port));
    }
    // From 8000, with 8000 and 8001 bound elsewhere, the third probe succeeds and {address, 8002}
    // is returned.
    for (int candidate = port; candidate <= HIGHEST_PORT; ++candidate) {
        if (!is_port_in_use(candidate)) return {address, candidate};
    }
    throw std::runtime_error("No free port from " + std::to_string(port) + " to 65535");
}

std::pair<std::string, int> get_free_port(const std::string& address, const std::string& port) {
    return get_free_port(address, port_number(port));
}
