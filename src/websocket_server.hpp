#pragma once

#include "platform/json.hpp"
#include "platform/origin_policy.hpp"
#include "platform/safe_queue.hpp"

#include <atomic>
#include <memory>
#include <string>

// The one-way push channel to the browser UI: every message put on data_to_send() goes, as one
// JSON text frame, to exactly one connected client. The server runs on a thread of its own
// that does not keep the process alive: it is never joined unless someone stops it, and the
// destructor stops and joins it.
class WebSocketServer {
  public:
    // `page_server` is where the HTTP server serves the UI: pages of its origin, under any
    // address of this machine, may open the channel as loopback pages may.
    WebSocketServer(std::string host, int port, ServerAddress page_server = {});
    ~WebSocketServer();
    WebSocketServer(const WebSocketServer&) = delete;
    WebSocketServer& operator=(const WebSocketServer&) = delete;

    // Starts the server's thread; call once.
    void start();
    // True from the moment the server listens; never goes back to false.
    bool running() const;
    // Asks the server to stop and returns at once.
    void stop();
    // Waits for the server's thread to end (after stop(), or after it failed to listen).
    void join();
    // The TCP port actually listened on (differs from `port` when that is 0); 0 until running.
    int bound_port() const;

    SafeQueue<Json>& data_to_send() { return data_to_send_; }

    const std::string host;
    const int port;
    const ServerAddress page_server;

  private:
    struct Impl;
    SafeQueue<Json> data_to_send_;
    std::unique_ptr<Impl> impl_;
};
