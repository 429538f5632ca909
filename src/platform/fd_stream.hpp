#pragma once

#include "platform/byte_stream.hpp"

// A byte stream over file descriptors that someone else owns, such as the master side of a
// pseudo-terminal; reads and writes may go through different descriptors.
class FdStream : public ByteStream {
  public:
    explicit FdStream(int fd) : FdStream(fd, fd) {}
    FdStream(int read_fd, int write_fd) : fd_(read_fd), write_fd_(write_fd) {}
    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override;
    void write_all(std::string_view data) override;

  private:
    int fd_;
    int write_fd_;
};
