#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

// What one request may send before its resource sees it. The HTTP library reads a request's
// head line by line into memory with no bound on the number of lines or on a line's length,
// and waits for each byte as long as it keeps coming; these bounds hold instead.
struct RequestLimits {
    std::size_t head_lines = 100;                 // the request line and the header lines
    std::size_t head_bytes = 64 * 1024;           // the whole head
    std::chrono::milliseconds head_time{10'000};  // from the head's first byte to its last
    // A backstop behind the resources' own limits: no body goes on past this many bytes.
    std::size_t body_bytes = 0;
};

// One connection's socket as the HTTP library reads and writes it, holding each request to
// RequestLimits. A head past its bounds is answered here, 431 (too many or too long header
// lines) or 408 (too slow), and the library's own answer is then dropped. It also notes an
// answer that closes the connection, so that nothing more is read from it.
class RequestStream : public httplib::Stream {
  public:
    RequestStream(int socket, const RequestLimits& limits, std::chrono::microseconds read_timeout,
                  std::chrono::microseconds write_timeout);

    // Starts counting afresh for the next request on the same connection.
    void next_request();
    // True once an answer said "Connection: close" or this stream answered itself.
    bool closing() const { return closing_; }
    // True while bytes already read wait to be taken.
    bool has_buffered() const { return taken_ < filled_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

  private:
    bool wait_readable(std::chrono::microseconds limit) const;
    bool fill();
    // Watches the head byte by byte; false once it has gone past its bounds.
    bool count_head(char byte);
    void answer_self(std::string_view status_line);

    int socket_;
    RequestLimits limits_;
    std::chrono::microseconds read_timeout_;
    std::chrono::microseconds write_timeout_;
    std::array<char, 4096> buffer_{};
    std::size_t taken_ = 0;
    std::size_t filled_ = 0;

    bool in_head_ = true;
    std::size_t head_bytes_ = 0;
    std::size_t head_lines_ = 0;
    std::size_t line_bytes_ = 0;  // of the current line so far
    bool line_ended_by_cr_ = false;
    std::chrono::steady_clock::time_point head_deadline_{};
    bool head_started_ = false;
    std::size_t body_bytes_ = 0;
    bool closing_ = false;
    bool answered_ = false;
};
