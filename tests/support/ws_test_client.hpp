#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// A WebSocket client for tests on 127.0.0.1, run on its own event loop so that every wait is
// bounded. A read that times out stays pending and is continued by the next read.
class WsTestClient {
  public:
    struct Request {
        std::optional<std::string> origin;  // no Origin header when absent
        std::optional<std::string> host;    // "127.0.0.1:{port}" when absent
    };

    // Connects and performs the opening handshake; see handshake_status().
    explicit WsTestClient(int port, const Request& request = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~WsTestClient();
    WsTestClient(const WsTestClient&) = delete;
    WsTestClient& operator=(const WsTestClient&) = delete;

    // The HTTP status of the handshake answer: 101 once upgraded, 0 when none came.
    int handshake_status() const;

    // The next whole message; nullopt when none came in time or the connection ended.
    std::optional<std::string> read(std::chrono::milliseconds timeout);
    // Whether the last message read was a text message.
    bool last_was_text() const;
    // True once a read saw the connection end; close_code() is the code the server sent.
    bool ended() const;
    int close_code() const;

    // Closing handshake, then the TCP connection is closed.
    void close();
    // Cuts the TCP connection without a closing handshake, as a crashing browser would.
    void drop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
