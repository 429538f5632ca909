#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

// A bidirectional byte link: a serial port in the product, a pseudo-terminal or an in-memory
// pipe in tests. Failures (the peer went away, the device failed) throw LinkError.
class LinkError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Reads up to `size` bytes, waiting at most `timeout` for the first one; 0 on timeout.
    virtual std::size_t read_some(std::uint8_t* data, std::size_t size,
                                  std::chrono::milliseconds timeout) = 0;
    // Writes every byte before returning.
    virtual void write_all(std::string_view data) = 0;
};
