#include "board_stream/data_stream.hpp"

#include "block_codec.hpp"
#include "board_stream/packet_builder.hpp"

#include <algorithm>
#include <stdexcept>

namespace {

// A chirp lasts its idle time and its ramp; a board cannot chirp past the end of its frame,
// so a configuration that asks for more is spread over the frame.
double chirp_period_of(const ConfigParams& params, double frame_period, std::int64_t chirps) {
    const double chirp =
        (params.at("idleTime").get<double>() + params.at("rampEndTime").get<double>()) / 1e6;
    return std::min(chirp, frame_period / static_cast<double>(chirps));
}

}  // namespace

DataStream::DataStream(ConfigParams params, StreamOptions options, ChirpPattern pattern)
    : params_(std::move(params)),
      options_(std::move(options)),
      random_(options_.seed),
      pkt_len_(params_.at("pktLen").get<std::int64_t>()),
      pkts_per_chirp_(params_.at("pktsPerChirp").get<std::int64_t>()),
      chirps_(params_.at("chirpsPerFrame").get<std::int64_t>()),
      chirps_per_loop_(pattern.chirpsPerLoop > 0 ? pattern.chirpsPerLoop : chirps_),
      crc_type_(params_.at("crcType").get<std::int64_t>()),
      frame_period_(params_.at("framePeriodicity").get<double>() / 1000),
      chirp_period_(chirp_period_of(params_, frame_period_, chirps_)),
      sequence_(options_.first_sequence),
      frame_(options_.first_frame) {
    if (pkt_len_ <= 0 || pkts_per_chirp_ <= 0 || chirps_ <= 0) {
        throw std::invalid_argument("the configuration describes no data packets");
    }
}

std::vector<std::uint8_t> DataStream::encoded_chirp(const std::vector<Target>& scene) {
    const dcmpCfg cfg{static_cast<std::uint8_t>(params_["compMethod"].get<int>()),
                      static_cast<std::uint8_t>(params_["rxAnt"].get<int>()),
                      static_cast<std::uint16_t>(params_["rangeBinsPerBlock"].get<int>()),
                      static_cast<std::uint16_t>(params_["rangeBins"].get<int>()),
                      1,
                      static_cast<float>(params_["compRatio"].get<double>())};
    const auto geometry = zenda::geometry_of(cfg);
    if (!geometry) throw std::invalid_argument("the configuration describes no compressed block");
    const auto values = chirp_samples(params_, scene, options_.noise, random_);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(geometry->words_total()));
    zenda::encode(*geometry, values.data(), words.data());
    // The packets carry pktsPerChirp x pktLen bytes, whatever the blocks add up to.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words) put_uint32(bytes, word);
    bytes.resize(static_cast<std::size_t>(pkts_per_chirp_ * pkt_len_), 0);
    return bytes;
}

void DataStream::emit_packet(std::uint32_t chirp, Bytes payload, double timestamp,
                             const Sink& sink) {
    const std::uint32_t sequence = sequence_++;
    const StreamFaults& faults = options_.faults;
    if (faults.dropped.contains(sequence) ||
        (faults.drop_every > 0 && (sequence + 1) % faults.drop_every == 0)) {
        return;
    }
    auto packet = build_data_packet({sequence, frame_, chirp}, payload, crc_type_);
    if (faults.bad_crc.contains(sequence)) packet.back() ^= 0xFF;
    auto frame = wrap_in_udp_frame(packet, 0, options_.addresses);
    if (faults.bad_checksum.contains(sequence)) frame[14 + 20 + 6] ^= 0xFF;
    sink(frame, timestamp);
}

void DataStream::next_frame(const Sink& sink) {
    // Targets keep their range bin within a frame and move from one frame to the next; across
    // the loops of the frame only their phase turns.
    const double seconds = static_cast<double>(frames_sent_) * frame_period_;
    std::vector<Target> scene;
    std::vector<double> turns;
    for (const Target& target : options_.targets) {
        scene.push_back(target_at(target, seconds));
        turns.push_back(phase_turn_per_loop(params_, radial_velocity(target, seconds)));
    }
    const double frame_start = options_.start_time + seconds;
    const double packet_spacing = chirp_period_ / static_cast<double>(pkts_per_chirp_);
    std::vector<std::uint8_t> chirp;
    for (std::int64_t c = 0; c < chirps_; ++c) {
        // The chirps of one loop differ by little more than their noise, and the codec's work
        // is most of the board's, so a loop sends one encoded chirp for all of them.
        if (c % chirps_per_loop_ == 0) {
            const auto loop = static_cast<double>(c / chirps_per_loop_);
            for (std::size_t t = 0; t < scene.size(); ++t) {
                scene[t].phase_rad = options_.targets[t].phase_rad + turns[t] * loop;
            }
            chirp = encoded_chirp(scene);
        }
        const double chirp_end = frame_start + static_cast<double>(c + 1) * chirp_period_;
        for (std::int64_t p = 0; p < pkts_per_chirp_; ++p) {
            const Bytes payload = Bytes(chirp).subspan(static_cast<std::size_t>(p * pkt_len_),
                                                       static_cast<std::size_t>(pkt_len_));
            emit_packet(static_cast<std::uint32_t>(c), payload,
                        chirp_end + static_cast<double>(p) * packet_spacing, sink);
        }
    }
    ++frame_;
    ++frames_sent_;
}
