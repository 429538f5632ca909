#pragma once

#include "support/pty_pair.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A board on the master side of a pseudo-terminal: every line the host writes (up to and with
// its line feed) is recorded and answered with what the responder returns. With chatter on, the
// board also sends a byte now and then on its own, as a streaming board does.
class ScriptedBoard {
  public:
    using Responder = std::function<std::string(const std::string& line)>;

    explicit ScriptedBoard(Responder responder);
    ~ScriptedBoard();
    ScriptedBoard(const ScriptedBoard&) = delete;
    ScriptedBoard& operator=(const ScriptedBoard&) = delete;

    const std::string& device() const { return pty_.slave_path(); }
    std::vector<std::string> lines() const;
    void set_chatter(std::chrono::milliseconds period);
    void send(const std::string& bytes);
    // Closes the master side, as an unplugged probe would.
    void unplug();

  private:
    void serve();

    PtyPair pty_;
    Responder responder_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::atomic<long long> chatter_ms_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
