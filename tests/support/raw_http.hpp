#pragma once

#include <chrono>
#include <string>
#include <string_view>

// A TCP connection to 127.0.0.1 that sends whatever bytes it is given, however malformed or
// slow, and reads the answer's status: a client no HTTP library would let us be.
class RawHttp {
  public:
    explicit RawHttp(int port);
    ~RawHttp();
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes);
    // Sends `total` bytes of filler in pieces (as chunks of a chunked body when `chunked`),
    // stopping early once an answer has come or the server takes no more; the count that
    // went out.
    std::size_t send_filler(std::size_t total, bool chunked = false);
    // The status of the answer (0 when none came in time); the answer is read to its head's end.
    int status(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the server closes the connection within `timeout`.
    bool closed_within(std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
    std::string received_;
};
