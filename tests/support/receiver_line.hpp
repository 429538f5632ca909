#pragma once

#include "support/pty_pair.hpp"

#include <atomic>
#include <string>
#include <thread>

// The wire between a sender's serial port and an XMODEM receiver that empties its input right
// after each answer (lrzsz rx). On a UART the answer takes a character time to arrive, so the
// sender's next block always comes after the purge; on pseudo-terminals it can come first and
// be thrown away, costing the receiver's timeout. This line hands each answer on only once the
// receiver's purge of its input has been seen (packet mode reports it), and carries the rest
// unchanged.
//
// The receiver reads input_path() and writes its answers to output_path(): a terminal of their
// own, because a receiver that flushes both directions as it exits would otherwise throw away
// its last answer before anyone read it. The sender opens sender_path() like a serial device.
class ReceiverLine {
  public:
    ReceiverLine();
    ~ReceiverLine();
    ReceiverLine(const ReceiverLine&) = delete;
    ReceiverLine& operator=(const ReceiverLine&) = delete;

    const std::string& sender_path() const { return sender_.slave_path(); }
    const std::string& input_path() const { return to_receiver_.slave_path(); }
    const std::string& output_path() const { return from_receiver_.slave_path(); }

  private:
    void carry();

    PtyPair sender_;
    PtyPair to_receiver_;
    PtyPair from_receiver_;
    // Slave sides held open so that the masters stay usable while the peers come and go.
    int held_[3] = {-1, -1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
