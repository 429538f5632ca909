#include "paced_stream.hpp"

#include <algorithm>
#include <thread>

PacedStream::PacedStream(ByteStream& inner, int baud)
    : inner_(inner), byte_time_(10.0 / static_cast<double>(baud)) {}

// When the last of `count` bytes has crossed a line that is busy until `line_free`.
PacedStream::Clock::time_point PacedStream::carry(Clock::time_point& line_free,
                                                  std::size_t count) const {
    const auto start = std::max(Clock::now(), line_free);
    line_free = start + std::chrono::duration_cast<Clock::duration>(byte_time_ *
                                                                    static_cast<double>(count));
    return line_free;
}

std::size_t PacedStream::read_some(std::uint8_t* data, std::size_t size,
                                   std::chrono::milliseconds timeout) {
    const std::size_t n = inner_.read_some(data, size, timeout);
    bytes_in_ += n;
    if (n > 0) std::this_thread::sleep_until(carry(receive_line_free_, n));
    return n;
}

void PacedStream::write_all(std::string_view data) {
    bytes_out_ += data.size();
    std::this_thread::sleep_until(carry(send_line_free_, data.size()));
    inner_.write_all(data);
}
