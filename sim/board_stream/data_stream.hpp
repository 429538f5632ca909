#pragma once

#include "board_stream/packet_builder.hpp"
#include "board_stream/scene.hpp"
#include "eth_parser/packet_checks.hpp"

#include <functional>
#include <set>

// Faults that the virtual board can put into its stream, by packet sequence number.
struct StreamFaults {
    std::set<std::int64_t> dropped;
    std::set<std::int64_t> bad_crc;
    std::set<std::int64_t> bad_checksum;
    std::int64_t drop_every = 0;  // also drop every n-th packet when non-zero
};

struct StreamOptions {
    std::vector<Target> targets;
    double noise = 16;
    std::uint32_t first_sequence = 0;
    std::uint32_t first_frame = 0;
    double start_time = 1700000000;
    StreamFaults faults;
    unsigned seed = 1;
    LinkAddresses addresses;
};

// The board's UDP data stream for a configuration: every chirp encoded by the codec, cut into
// packets, wrapped in Ethernet/IPv4/UDP, stamped at the configured frame period and chirp
// timing: a frame starts every framePeriodicity ms, and a chirp's packets follow the chirp
// before them by idleTime + rampEndTime µs.
//
// The chirps of a frame follow its chirp pattern: every chirp of one loop sees the scene with
// the same phase, and each moving target's phase turns from loop to loop at its radial
// velocity. Without a pattern the whole frame is one loop.
class DataStream {
  public:
    using Sink = std::function<void(Bytes frame, double timestamp)>;

    DataStream(ConfigParams params, StreamOptions options, ChirpPattern pattern = {});

    // Emits the next frame's packets (dropped ones left out).
    void next_frame(const Sink& sink);

    std::int64_t packets_per_frame() const { return pkts_per_chirp_ * chirps_; }
    double frame_period() const { return frame_period_; }

  private:
    // One chirp of the scene as it stands, with fresh noise.
    std::vector<std::uint8_t> encoded_chirp(const std::vector<Target>& scene);
    void emit_packet(std::uint32_t chirp, Bytes payload, double timestamp, const Sink& sink);

    ConfigParams params_;
    StreamOptions options_;
    std::mt19937 random_;
    std::int64_t pkt_len_;
    std::int64_t pkts_per_chirp_;
    std::int64_t chirps_;
    std::int64_t chirps_per_loop_;
    std::int64_t crc_type_;
    double frame_period_;
    double chirp_period_;
    std::uint32_t sequence_;
    std::uint32_t frame_;
    std::int64_t frames_sent_ = 0;
};
