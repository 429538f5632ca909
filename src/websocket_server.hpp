#pragma once

#include "platform/json.hpp"
#include "platform/safe_queue.hpp"

#include <atomic>
#include <memory>
#include <string>

// The one-way push channel to the browser UI: every message put on data_to_send() goes, as one
// JSON text frame, to exactly one connected client. The server runs on a thread of its own
// that does not keep the process alive.
class WebSocketServer {
  public:
    WebSocketServer(std::string host, int port);
    ~WebSocketServer();
    WebSocketServer(const WebSocketServer&) = delete;
    WebSocketServer& operator=(const WebSocketServer&) = delete;

    // Starts the server's thread; call once.
    void start();
    // True from the moment the server listens; never goes back to false.
    bool running() const;
    // Asks the server to stop and returns at once.
    void stop();

    SafeQueue<Json>& data_to_send() { return data_to_send_; }

    const std::string host;
    const int port;

  private:
    struct Impl;
    SafeQueue<Json> data_to_send_;
    std::unique_ptr<Impl> impl_;
};
