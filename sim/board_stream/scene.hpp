#pragma once

#include "eth_parser/parse_configs.hpp"

#include <cstdint>
#include <random>
#include <vector>

// Point targets in front of the virtual board: a target at range R shows up in range bin
// R / rangeStep with the given amplitude (in ADC counts), on every antenna with its own phase.
// A target with a range rate moves from range_m towards far_m at that many metres a second
// and back, bouncing between the two for as long as the stream runs.
struct Target {
    double range_m = 0;
    double strength = 0;
    double rate_m_s = 0;
    double far_m = 0;
};

// Where the target stands `seconds` after the stream started.
Target target_at(const Target& target, double seconds);

std::int64_t target_range_bin(const ConfigParams& params, const Target& target);

// One chirp's range-domain samples as imaginary/real int16 pairs, in the sample order of the
// configured compression method, with uniform noise of the given amplitude.
std::vector<std::int16_t> chirp_samples(const ConfigParams& params,
                                        const std::vector<Target>& targets, double noise,
                                        std::mt19937& random);
