#pragma once

#include "support/pty_pair.hpp"

#include <atomic>
#include <string>
#include <thread>

// A board that keeps sending but has stopped reading: a byte now and then on the master side of
// a pseudo-terminal, and nothing read back, so that what the host writes piles up in the line.
class DeafBoard {
  public:
    DeafBoard();
    ~DeafBoard();
    DeafBoard(const DeafBoard&) = delete;
    DeafBoard& operator=(const DeafBoard&) = delete;

    const std::string& device() const { return pty_.slave_path(); }
    // Fills the line towards the board through a descriptor of its own, until it takes no more.
    void fill();
    // Starts reading again, so that a write still waiting for room can end.
    void listen();

  private:
    PtyPair pty_;
    std::atomic<bool> stop_{false};
    std::thread sender_;
    std::thread listener_;
};
