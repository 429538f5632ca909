/*
 * Implements the socket stream that the HTTP library reads requests from and writes answers to.
 * read hands the head out a byte at a time through count_head, which keeps the line, byte and time
 * bounds and has answer_self send 431 or 408. fill refills the buffer only once it is empty. write
 * notes answers that close the connection, and it swallows the library's own answer once this
 * stream has answered. next_request must run before each request on a kept-alive connection.
 */
#include "shell/request_stream.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool wait_for(int socket, short events, std::chrono::microseconds limit) {
    pollfd watched{socket, events, 0};
    // The limit is rounded up to whole milliseconds for poll, so 1500 µs waits 2 ms; a negative
    // limit polls without waiting.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
    int ready = 0;
    do {
        ready = poll(&watched, 1, static_cast<int>(std::max<long long>(ms, 0)));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    // On failure, ip and port keep whatever the caller passed in.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                    service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

bool is_closing_answer(std::string_view bytes) {
    if (!bytes.starts_with("HTTP/1.")) return false;
    const auto end = bytes.find("\r\n\r\n");
    // Only the head is searched, up to and including the CR LF of its last header line, so a final
    // "Connection: close" still matches and a body that mentions it does not. A write that does
    // not begin with the status line is never taken as an answer.
    const auto head = bytes.substr(0, end == std::string_view::npos ? end : end + 2);
    return head.find("\r\nConnection: close\r\n") != std::string_view::npos;
}

}  // namespace

RequestStream::RequestStream(int socket, const RequestLimits& limits,
                             std::chrono::microseconds read_timeout,
                             std::chrono::microseconds write_timeout)
    : socket_(socket),
      limits_(limits),
      read_timeout_(read_timeout),
      write_timeout_(write_timeout) {}

void RequestStream::next_request() {
    in_head_ = true;
    head_started_ = false;
    line_ended_by_cr_ = false;
    head_bytes_ = head_lines_ = line_bytes_ = body_bytes_ = 0;
}

bool RequestStream::wait_readable(std::chrono::microseconds limit) const {
    return has_buffered() || wait_for(socket_, POLLIN, limit);
}

bool RequestStream::is_readable() const {
    return wait_readable(read_timeout_);
}

bool RequestStream::is_writable() const {
    return wait_for(socket_, POLLOUT, write_timeout_);
}

bool RequestStream::fill() {
    auto limit = read_timeout_;
    // Once a head has begun, the wait is cut to the time left before its deadline, so a client
    // trickling bytes cannot stretch the head past head_time.
    if (in_head_ && head_started_) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            head_deadline_ - std::chrono::steady_clock::now());
        limit = std::min(limit, std::max(left, std::chrono::microseconds(0)));
    }
    if (!wait_for(socket_, POLLIN, limit)) {
        if (in_head_ && head_started_ && std::chrono::steady_clock::now() >= head_deadline_) {
            answer_self("408 Request Timeout");
        }
        return false;
    }
    ssize_t got = 0;
    do {
        got = recv(socket_, buffer_.data(), buffer_.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    taken_ = 0;
    filled_ = static_cast<std::size_t>(got);
    return true;
}

bool RequestStream::count_head(char byte) {
    if (!head_started_) {
        head_started_ = true;
        head_deadline_ = std::chrono::steady_clock::now() + limits_.head_time;
    }
    ++head_bytes_;
    ++line_bytes_;
    if (byte == '\n') {
        // The head ends with a line that is CR LF alone, as the library reads it.
        const bool blank = line_bytes_ == 2 && line_ended_by_cr_;
        line_bytes_ = 0;
        // An empty line before any other line counts as an ordinary head line rather than ending
        // the head.
        if (blank && head_lines_ > 0) {
            in_head_ = false;
            return true;
        }
        ++head_lines_;
    }
    line_ended_by_cr_ = byte == '\r';
    // With the default of 100 lines, the head fails when its 101st line ends; the blank line that
    // closes a head is not counted.
    if (head_lines_ > limits_.head_lines || head_bytes_ > limits_.head_bytes) {
        answer_self("431 Request Header Fields Too Large");
        return false;
    }
    return true;
}

ssize_t RequestStream::read(char* ptr, std::size_t size) {
    // After a self answer every read fails, so the library stops reading; a zero-size read takes
    // nothing from the socket.
    if (answered_ || size == 0) return answered_ ? -1 : 0;
    if (!has_buffered() && !fill()) return -1;
    // The library reads a head a byte at a time; handing it out so keeps the count exact.
    std::size_t count = in_head_ ? 1 : std::min(size, filled_ - taken_);
    if (in_head_) {
        if (!count_head(buffer_[taken_])) return -1;
    } else {
        body_bytes_ += count;
        // A body_bytes of zero means no limit. Past the limit, the connection is marked closing
        // and the read fails without an answer of its own.
        if (limits_.body_bytes != 0 && body_bytes_ > limits_.body_bytes) {
            closing_ = true;
            return -1;
        }
    }
    std::memcpy(ptr, buffer_.data() + taken_, count);
    taken_ += count;
    return static_cast<ssize_t>(count);
}

ssize_t RequestStream::write(const char* ptr, std::size_t size) {
    // Once this stream has answered, the library's own answer to the failed read goes nowhere.
    if (answered_) return static_cast<ssize_t>(size);
    if (is_closing_answer({ptr, size})) closing_ = true;
    if (!is_writable()) return -1;
    ssize_t sent = 0;
    do {
        sent = send(socket_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void RequestStream::answer_self(std::string_view status_line) {
    const std::string answer = "HTTP/1.1 " + std::string(status_line) +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    write(answer.data(), answer.size());
    // answered_ is set only after the write, because write would otherwise drop this answer as
    // well.
    answered_ = true;
    closing_ = true;
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        address_text(address, ip, port);
    }
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        address_text(address, ip, port);
    }
}
