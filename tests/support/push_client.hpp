#pragma once

#include "platform/json.hpp"
#include "platform/safe_queue.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// A WebSocket client on the push channel that collects every JSON text frame it receives.
class PushClient {
  public:
    // Throws when no server listens at host:port.
    PushClient(const std::string& host, int port);
    ~PushClient();
    PushClient(const PushClient&) = delete;
    PushClient& operator=(const PushClient&) = delete;

    std::optional<Json> next(std::chrono::milliseconds timeout);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    SafeQueue<Json> received_;
    std::thread reader_;
};
