#include "paced_stream.hpp"

#include <algorithm>
#include <thread>

PacedStream::PacedStream(ByteStream& inner, int baud)
    : inner_(inner), byte_time_(10.0 / static_cast<double>(baud)) {}

namespace {

// Waking from a sleep takes tens of microseconds here, as long as a byte at 921600 baud; paid
// twice a block that would stretch a transfer well past its wire time. So the last stretch
// before `until` is spun instead, yielding to anyone else who wants this core.
void wait_until(std::chrono::steady_clock::time_point until) {
    using namespace std::chrono_literals;
    constexpr auto kSpun = 200us;
    if (until - std::chrono::steady_clock::now() > kSpun)
        std::this_thread::sleep_until(until - kSpun);
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

}  // namespace

// When the last of `count` bytes that reached the line at `arrival` has crossed it, the line
// being busy until `line_free`.
PacedStream::Clock::time_point PacedStream::carry(Clock::time_point& line_free,
                                                  Clock::time_point arrival,
                                                  std::size_t count) const {
    const auto start = std::max(arrival, line_free);
    line_free = start + std::chrono::duration_cast<Clock::duration>(byte_time_ *
                                                                    static_cast<double>(count));
    return line_free;
}

std::size_t PacedStream::read_some(std::uint8_t* data, std::size_t size,
                                   std::chrono::milliseconds timeout) {
    // Bytes already waiting (the rest of a block whose first byte was read alone, or what the
    // host sent while the board was busy) were on the wire back to back behind the previous
    // ones, not from the moment they are read: counting them from now would add the board's
    // own delays to the wire time.
    const auto probed = Clock::now();
    std::size_t n = inner_.read_some(data, size, std::chrono::milliseconds(0));
    auto arrival = seen_empty_;
    if (n == 0) {
        seen_empty_ = probed;
        n = inner_.read_some(data, size, timeout);
        arrival = Clock::now();
        if (n == 0) seen_empty_ = arrival;
    }
    bytes_in_ += n;
    if (n > 0) wait_until(carry(receive_line_free_, arrival, n));
    return n;
}

void PacedStream::write_all(std::string_view data) {
    bytes_out_ += data.size();
    wait_until(carry(send_line_free_, Clock::now(), data.size()));
    inner_.write_all(data);
}
