/*
 * Models point targets in front of the virtual board. target_at and radial_velocity fold the
 * distance a moving target has covered into a back-and-forth path between range_m and far_m.
 * phase_turn_per_loop scales a velocity to a phase step. chirp_samples turns the targets into one
 * chirp's noisy int16 samples, drawing the noise from the caller's generator.
 */
#include "board_stream/scene.hpp"

#include "block_codec.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

Target target_at(const Target& target, double seconds) {
    const double span = std::abs(target.far_m - target.range_m);
    if (target.rate_m_s == 0 || span == 0) return target;
    // The distance covered is taken modulo one round trip. With range 10, far 14 and rate 2, at 5
    // s the distance 10 mod 8 = 2 puts the target at 12 on its way out; at 3 s, 6 folds to 2 and
    // it stands at 12 on its way back.
    const double travelled = std::fmod(std::abs(target.rate_m_s) * seconds, 2 * span);
    const double out = travelled < span ? travelled : 2 * span - travelled;
    Target moved = target;
    moved.range_m += target.far_m > target.range_m ? out : -out;
    return moved;
}

double radial_velocity(const Target& target, double seconds) {
    const double span = std::abs(target.far_m - target.range_m);
    if (target.rate_m_s == 0 || span == 0) return 0;
    const double travelled = std::fmod(std::abs(target.rate_m_s) * seconds, 2 * span);
    const double outward = target.far_m > target.range_m ? 1 : -1;
    // Uses the same folding as target_at: outward while the covered distance is under one span,
    // inward after that.
    return (travelled < span ? outward : -outward) * std::abs(target.rate_m_s);
}

double phase_turn_per_loop(const ConfigParams& params, double velocity_m_s) {
    // A target at exactly maxVelocity turns by pi per loop, and one at half that speed turns by
    // pi/2.
    return std::numbers::pi * velocity_m_s / params.at("maxVelocity").get<double>();
}

std::int64_t target_range_bin(const ConfigParams& params, const Target& target) {
    // Rounds to the nearest bin: 3.7 m at 0.5 m per bin gives 7. A negative range gives a negative
    // bin.
    return std::llround(target.range_m / params.at("rangeStep").get<double>());
}

std::vector<std::int16_t> chirp_samples(const ConfigParams& params,
                                        const std::vector<Target>& targets, double noise,
                                        std::mt19937& random) {
    const auto rangeBins = params.at("rangeBins").get<std::int64_t>();
    const auto rxAnt = params.at("rxAnt").get<std::int64_t>();
    const int compMethod = params.at("compMethod").get<int>();
    std::vector<double> re(static_cast<std::size_t>(rangeBins * rxAnt));
    std::vector<double> im(re.size());
    std::uniform_real_distribution<double> jitter(-noise, noise);
    // Noise is drawn for every sample before any target is added, so how many values are taken
    // from `random` does not depend on the targets.
    for (std::size_t i = 0; i < re.size(); ++i) {
        re[i] = jitter(random);
        im[i] = jitter(random);
    }
    for (const Target& target : targets) {
        const std::int64_t bin = target_range_bin(params, target);
        // Targets outside the configured bins leave no trace. Two targets in one bin add up.
        if (bin < 0 || bin >= rangeBins) continue;
        for (std::int64_t antenna = 0; antenna < rxAnt; ++antenna) {
            const double phase =
                std::numbers::pi / 4 * static_cast<double>(antenna + 1) + target.phase_rad;
            const auto k = static_cast<std::size_t>(
                zenda::sample_index(compMethod, rxAnt, rangeBins, antenna, bin));
            re[k] += target.strength * std::cos(phase);
            im[k] += target.strength * std::sin(phase);
        }
    }
    std::vector<std::int16_t> values(re.size() * 2);
    const auto to_int16 = [](double v) {
        // Rounds and saturates, so 40000.6 becomes 32767.
        return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    };
    for (std::size_t i = 0; i < re.size(); ++i) {
        values[2 * i] = to_int16(im[i]);
        values[2 * i + 1] = to_int16(re[i]);
    }
    return values;
}
