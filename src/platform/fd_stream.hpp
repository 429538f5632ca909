#pragma once

#include "platform/byte_stream.hpp"

// A byte stream over a file descriptor that someone else owns, such as the master side of a
// pseudo-terminal.
class FdStream : public ByteStream {
  public:
    explicit FdStream(int fd) : fd_(fd) {}
    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override;
    void write_all(std::string_view data) override;

  private:
    int fd_;
};
