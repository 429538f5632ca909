/*
 * Builds a range-Doppler map from one decompressed frame. The constructor checks the
 * configuration, precomputes a Hann window over the loops and plans one batch of in-place FFTW
 * transforms, one per antenna and range bin. compute fills the plan's buffer with the first chirp
 * of every loop, runs the batch, moves zero velocity to the middle and sums magnitudes over
 * antennas into map_. message wraps that map with its range and velocity axes. The buffer and map_
 * are reused by every call, so each call overwrites the previous result.
 */
#include "eth_parser/range_doppler.hpp"

#include "block_codec.hpp"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

// FFTW's planner keeps process-wide tables: only the execution of a plan may run on several
// threads at once, so making and destroying plans takes turns.
std::mutex& planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Rejects zero and negative values, which would give empty or negative buffer sizes further on.
std::int64_t positive(const ConfigParams& params, const char* key) {
    const auto value = params.at(key).get<std::int64_t>();
    if (value <= 0) throw std::invalid_argument(std::string(key) + " is not positive");
    return value;
}

// Example: 23.456 becomes 234.56, rounds to 235, and comes back as 23.5.
double rounded_to_tenth(double value) {
    return std::round(value * 10) / 10;
}

}  // namespace

// Owns the FFTW buffer and its plan together, so the plan never outlives the memory it was made
// for.
struct RangeDopplerMap::Plan {
    fftwf_complex* buffer = nullptr;
    fftwf_plan plan = nullptr;

    Plan(std::int64_t transforms, std::int64_t length) {
        const std::lock_guard lock(planner_mutex());
        buffer = fftwf_alloc_complex(static_cast<std::size_t>(transforms * length));
        if (buffer == nullptr) throw std::bad_alloc();
        const int n = static_cast<int>(length);
        // Every antenna's range bin is one transform over the loops, in place.
        plan = fftwf_plan_many_dft(1, &n, static_cast<int>(transforms), buffer, nullptr, 1, n,
                                   buffer, nullptr, 1, n, FFTW_FORWARD, FFTW_MEASURE);
        if (plan == nullptr) {
            fftwf_free(buffer);
            throw std::invalid_argument("no transform plan for " + std::to_string(length) +
                                        " loops");
        }
    }
    ~Plan() {
        const std::lock_guard lock(planner_mutex());
        fftwf_destroy_plan(plan);
        fftwf_free(buffer);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
};

RangeDopplerMap::RangeDopplerMap(const ConfigParams& params, ChirpPattern pattern)
    : compMethod_(params.at("compMethod").get<int>()),
      rxAnt_(positive(params, "rxAnt")),
      rangeBins_(positive(params, "rangeBins")),
      samplesPerChirp_(rxAnt_ * rangeBins_),
      chirpsPerLoop_(pattern.chirpsPerLoop),
      loops_(pattern.loops),
      chirpsPerFrame_(positive(params, "chirpsPerFrame")),
      rangeStep_(params.at("rangeStep").get<double>()),
      maxVelocity_(params.at("maxVelocity").get<double>()) {
    // Example: with 3 chirps per loop and 64 loops, the pattern fills the frame only when
    // chirpsPerFrame is 192.
    if (chirpsPerLoop_ <= 0 || loops_ <= 0 || chirpsPerLoop_ * loops_ != chirpsPerFrame_) {
        throw std::invalid_argument("the chirp pattern does not fill the frame");
    }
    // A plan's sizes are ints; a frame this large is no frame the board can send anyway.
    if (samplesPerChirp_ * loops_ > std::int64_t{1} << 28) {
        throw std::invalid_argument("the frame is too large for a map");
    }
    window_.resize(static_cast<std::size_t>(loops_), 1.0F);
    // Hann weights over the loops: with 5 loops they are 0, 0.5, 1, 0.5, 0. A single loop keeps
    // weight 1, because loops_ - 1 would be zero.
    if (loops_ > 1) {
        for (std::int64_t l = 0; l < loops_; ++l) {
            const double turn =
                2 * std::numbers::pi * static_cast<double>(l) / static_cast<double>(loops_ - 1);
            window_[static_cast<std::size_t>(l)] = static_cast<float>(0.5 - 0.5 * std::cos(turn));
        }
    }
    map_.resize(static_cast<std::size_t>(rangeBins_ * loops_));
    // Made last, after every check, so a refused configuration never runs FFTW_MEASURE, which
    // times trial transforms and overwrites the buffer.
    plan_ = std::make_unique<Plan>(samplesPerChirp_, loops_);
}

RangeDopplerMap::~RangeDopplerMap() = default;

double RangeDopplerMap::rangeOf(std::int64_t rangeBin) const {
    return rangeStep_ * static_cast<double>(rangeBin);
}

double RangeDopplerMap::velocityOf(std::int64_t dopplerBin) const {
    // Example with 64 loops and maxVelocity 5: bin 0 gives -5, bin 32 gives 0, and bin 63 gives
    // 4.84375.
    return static_cast<double>(dopplerBin - loops_ / 2) * 2 * maxVelocity_ /
           static_cast<double>(loops_);
}

const std::vector<double>& RangeDopplerMap::compute(const std::int16_t* values) {
    fftwf_complex* buffer = plan_->buffer;
    // Transform t = rangeBin * rxAnt + antenna holds that bin's first chirp of every loop.
    for (std::int64_t l = 0; l < loops_; ++l) {
        // Steps over chirpsPerLoop_ chirps per loop, at two int16 values per sample, to land on
        // the first chirp of loop l.
        const std::int16_t* chirp = values + l * chirpsPerLoop_ * samplesPerChirp_ * 2;
        const float weight = window_[static_cast<std::size_t>(l)];
        for (std::int64_t bin = 0; bin < rangeBins_; ++bin) {
            for (std::int64_t antenna = 0; antenna < rxAnt_; ++antenna) {
                // This is the position of this antenna's sample for this range bin within the
                // chirp, in the codec's layout for compMethod_.
                const std::int64_t k =
                    zenda::sample_index(compMethod_, rxAnt_, rangeBins_, antenna, bin);
                // Follows the plan's layout: transforms lie loops_ elements apart, and their
                // elements lie one apart.
                fftwf_complex& cell = buffer[(bin * rxAnt_ + antenna) * loops_ + l];
                // Each sample stores imaginary first and real second, so the odd value becomes
                // FFTW's real part.
                cell[0] = weight * chirp[2 * k + 1];
                cell[1] = weight * chirp[2 * k];
            }
        }
    }
    fftwf_execute(plan_->plan);
    const std::int64_t half = loops_ / 2;
    for (std::int64_t bin = 0; bin < rangeBins_; ++bin) {
        double* row = map_.data() + bin * loops_;
        // map_ still holds the previous frame, so each row is cleared before the sum.
        for (std::int64_t d = 0; d < loops_; ++d) row[d] = 0;
        for (std::int64_t antenna = 0; antenna < rxAnt_; ++antenna) {
            const fftwf_complex* spectrum = buffer + (bin * rxAnt_ + antenna) * loops_;
            // Frequency bin f lands at f + half: negative velocities first, zero in the middle.
            for (std::int64_t f = 0; f < loops_; ++f) {
                // Example with 64 loops: f = 0 goes to 32, which velocityOf reports as 0; f = 32
                // goes to 0, and f = 63 goes to 31.
                const std::int64_t d = (f + half) % loops_;
                const double re = spectrum[f][0], im = spectrum[f][1];
                row[d] += std::sqrt(re * re + im * im);
            }
        }
        for (std::int64_t d = 0; d < loops_; ++d) {
            // A sum of 0 stays 0 instead of becoming log10's minus infinity.
            row[d] = row[d] == 0 ? 0.0 : rounded_to_tenth(20 * std::log10(row[d]));
        }
    }
    return map_;
}

Json RangeDopplerMap::message(const std::int16_t* values) {
    compute(values);
    Json range = Json::array();
    for (std::int64_t bin = 0; bin < rangeBins_; ++bin) range.push_back(rangeOf(bin));
    Json velocity = Json::array();
    for (std::int64_t d = 0; d < loops_; ++d) velocity.push_back(velocityOf(d));
    Json rows = Json::array();
    for (std::int64_t bin = 0; bin < rangeBins_; ++bin) {
        const auto first = map_.begin() + bin * loops_;
        // Each row is copied out of map_, so the message stays intact after the next compute.
        rows.push_back(Json(std::vector<double>(first, first + loops_)));
    }
    Json map = Json::object();
    map["range"] = std::move(range);
    map["velocity"] = std::move(velocity);
    map["dB"] = std::move(rows);
    return map;
}
