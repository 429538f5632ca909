#pragma once

#include "platform/byte_stream.hpp"

#include <chrono>

// Holds every byte back for as long as a UART at `baud` (8N1: ten bits a byte) would take to
// carry it, in each direction, so the virtual board runs at a real board's speed.
class PacedStream : public ByteStream {
  public:
    PacedStream(ByteStream& inner, int baud);

    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override;
    void write_all(std::string_view data) override;

    std::uint64_t bytes_in() const { return bytes_in_; }
    std::uint64_t bytes_out() const { return bytes_out_; }

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point carry(Clock::time_point& line_free, Clock::time_point arrival,
                            std::size_t count) const;

    ByteStream& inner_;
    std::chrono::duration<double> byte_time_;
    // The last moment the input was seen empty: bytes read without waiting got there later.
    Clock::time_point seen_empty_{};
    Clock::time_point receive_line_free_{};
    Clock::time_point send_line_free_{};
    std::uint64_t bytes_in_ = 0;
    std::uint64_t bytes_out_ = 0;
};
