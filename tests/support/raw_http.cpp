/*
 * Drives one loopback TCP connection by hand. The constructor connects or throws, and send pushes
 * bytes until the kernel has taken all of them. send_filler streams a large body while watching
 * for an early answer, and status and closed_within read back under a deadline stretched by
 * scaled(). Bytes read by status stay in received_, so a second call parses the same head again
 * without reading more.
 */
#include "support/raw_http.hpp"

#include "support/wait_scale.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace {

// The poll timeout is the time left in whole milliseconds, so a deadline that has passed, or is
// less than 1 ms away, returns false without polling. True means poll reported the socket ready,
// which includes a hangup or error, so the caller's recv then sees 0 or -1.
bool readable(int fd, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, static_cast<int>(left.count())) > 0;
}

}  // namespace

RawHttp::RawHttp(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is closed here before throwing because a destructor never runs for an object
    // whose constructor threw.
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

RawHttp::~RawHttp() {
    close(fd_);
}

bool RawHttp::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a connection the server has reset return an error instead
        // of raising SIGPIPE, which would end the test process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::size_t RawHttp::send_filler(std::size_t total, bool chunked) {
    // A chunked piece is framed with the hex size 10000, that is 65536, followed by exactly that
    // many bytes, so the server sees a well-formed chunk.
    const std::string piece =
        chunked ? "10000\r\n" + std::string(0x10000, 'x') + "\r\n" : std::string(0x10000, 'x');
    std::size_t sent = 0;
    while (sent < total) {
        // The last piece is cut to what is left of total, so a total of 100000 plain bytes goes
        // out as 65536 and then 34464. In chunked mode the framing bytes count toward total and
        // toward the returned count, and a cut last piece stops inside a chunk.
        const std::size_t size = std::min(piece.size(), total - sent);
        // An answer that has come means the server has stopped reading.
        pollfd watched{fd_, POLLIN, 0};
        // With a zero timeout this poll only looks and never waits.
        if (poll(&watched, 1, 0) > 0) break;
        if (!send(std::string_view(piece).substr(0, size))) break;
        sent += size;
    }
    return sent;
}

int RawHttp::status(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    char buffer[4096];
    // Reading stops at the blank line that ends a head, at the deadline, or when the peer closes.
    // Bytes of a body that came in the same reads stay in received_ as well.
    while (received_.find("\r\n\r\n") == std::string::npos && readable(fd_, deadline)) {
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        received_.append(buffer, static_cast<std::size_t>(got));
    }
    // "HTTP/1.1 " is 9 bytes, so the three status digits sit at offsets 9 to 11 and need at least
    // 12 bytes. Anything else, including a connection that closed with nothing read, gives 0.
    if (!received_.starts_with("HTTP/1.1 ") || received_.size() < 12) return 0;
    return std::stoi(received_.substr(9, 3));
}

bool RawHttp::closed_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    char buffer[4096];
    while (readable(fd_, deadline)) {
        // Data that arrives is read and dropped; only end of stream (0) or an error counts as
        // closed.
        if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
}
