#pragma once

// When each frame reached a push client, against when it was captured: the delay of the data
// path from the capture tool's time stamp to the page.
#include "stream_run.hpp"
#include "support/push_client.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// On the clock of the capture time stamps.
inline double wall_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// When each frame's range profile first reached the push client.
class Arrivals {
  public:
    explicit Arrivals(PushClient& push)
        : reader_([this, &push] {
              while (!done_) {
                  const auto message = push.next(std::chrono::milliseconds(100));
                  if (!message || !message->is_array() || !(*message)[0].contains("frameNum"))
                      continue;
                  const double now = wall_clock_seconds();
                  std::lock_guard lock(mutex_);
                  times_.emplace((*message)[0]["frameNum"].get<std::int64_t>(), now);
              }
          }) {}
    ~Arrivals() {
        done_ = true;
        reader_.join();
    }
    Arrivals(const Arrivals&) = delete;
    Arrivals& operator=(const Arrivals&) = delete;

    std::map<std::int64_t, double> times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, double> times_;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

// The packet's magic word comes after the Ethernet, IPv4 and UDP headers and a filler.
inline std::optional<Bytes> data_packet(Bytes frame) {
    constexpr std::size_t HEADERS_AT_MOST = 64;
    for (std::size_t at = 0; at < HEADERS_AT_MOST && at + PACKET_HEADER_BYTES <= frame.size();
         ++at) {
        if (checkMagicPattern(frame.subspan(at)) == 1) return frame.subspan(at);
    }
    return std::nullopt;
}

// Each frame's capture time: that of its last packet, which completes it.
inline std::map<std::int64_t, double> frame_capture_times(const std::filesystem::path& first,
                                                          std::int64_t& records, int& files) {
    std::map<std::int64_t, double> times;
    records = read_records(first, files, [&](double time, Bytes frame) {
        if (const auto packet = data_packet(frame)) times[getUint32(packet->subspan(8))] = time;
    });
    return times;
}

inline double quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const auto at = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

// The delays of the frames that arrived, in seconds, sorted, and the captured frames that
// never arrived.
struct FrameDelays {
    std::vector<double> delays;
    std::string missing;
};

inline FrameDelays frame_delays(const std::map<std::int64_t, double>& arrived,
                                const std::map<std::int64_t, double>& captured_at) {
    FrameDelays result;
    for (const auto& [frame, time] : arrived) {
        if (auto found = captured_at.find(frame); found != captured_at.end())
            result.delays.push_back(time - found->second);
    }
    std::sort(result.delays.begin(), result.delays.end());
    for (const auto& [frame, time] : captured_at) {
        if (!arrived.contains(frame)) result.missing += " " + std::to_string(frame);
    }
    return result;
}
