#pragma once

#include <string>

// A pseudo-terminal pair for serial tests: the test holds the master side, the code under
// test opens slave_path() like a serial device.
class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master_fd() const { return master_fd_; }

    void write(const std::string& bytes);
    // Reads until `count` bytes arrived or `timeout_ms` passed; returns what arrived.
    std::string read(std::size_t count, int timeout_ms = 2000);
    // Reads until `needle` was seen or `timeout_ms` passed; returns everything read.
    std::string read_until(const std::string& needle, int timeout_ms = 2000);
    // Closes the master side, as an unplugged probe would.
    void close_master();

  private:
    int master_fd_ = -1;
    std::string slave_path_;
};
