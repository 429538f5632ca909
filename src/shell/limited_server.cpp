#include "shell/limited_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

namespace {

using std::chrono::microseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using namespace std::chrono_literals;

// Unread bytes still coming in when a socket closes make the kernel reset the connection,
// which can throw away the answer before the client reads it; they are read and dropped for
// at most this long first.
constexpr auto LINGER = 1s;
constexpr std::string_view NO_THREAD_ANSWER =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

bool readable_within(socket_t socket, std::chrono::milliseconds limit) {
    pollfd watched{socket, POLLIN, 0};
    return poll(&watched, 1, static_cast<int>(limit.count())) > 0;
}

void linger_and_close(socket_t socket) {
    shutdown(socket, SHUT_WR);
    const auto deadline = steady_clock::now() + LINGER;
    char sink[16384];
    while (steady_clock::now() < deadline && readable_within(socket, 100ms) &&
           recv(socket, sink, sizeof sink, 0) > 0) {
    }
    close(socket);
}

}  // namespace

bool LimitedServer::listen_here(const std::string& address, int port) {
    accepting_thread_ = std::this_thread::get_id();
    if (!bind_to_port(address, port)) return false;
    // The library listens with a queue of 5; a burst of clients (the UI's page load, or many
    // scripts) overflows it, and the kernel then drops their handshakes for seconds.
    ::listen(svr_sock_, SOMAXCONN);
    return listen_after_bind();
}

bool LimitedServer::process_and_close_socket(socket_t socket) {
    if (std::this_thread::get_id() == accepting_thread_.load()) {
        send(socket, NO_THREAD_ANSWER.data(), NO_THREAD_ANSWER.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        shutdown(socket, SHUT_RDWR);
        close(socket);
        return false;
    }
    RequestStream stream(socket, limits_,
                         seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                         seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
    serve_requests(stream, socket);
    linger_and_close(socket);
    return true;
}

// The library's keep-alive loop, over a RequestStream.
void LimitedServer::serve_requests(RequestStream& stream, socket_t socket) {
    const auto idle_limit = seconds(keep_alive_timeout_sec_);
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        const auto idle_deadline = steady_clock::now() + idle_limit;
        while (!stream.has_buffered() && !readable_within(socket, 100ms)) {
            if (svr_sock_ == INVALID_SOCKET || steady_clock::now() >= idle_deadline) return;
        }
        if (svr_sock_ == INVALID_SOCKET) return;
        bool connection_closed = false;
        stream.next_request();
        const bool served = process_request(stream, left == 1, connection_closed, nullptr);
        if (!served || connection_closed || stream.closing()) return;
    }
}
