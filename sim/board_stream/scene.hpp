#pragma once

#include "eth_parser/parse_configs.hpp"

#include <cstdint>
#include <random>
#include <vector>

// Point targets in front of the virtual board: a target at range R shows up in range bin
// R / rangeStep with the given amplitude (in ADC counts), on every antenna with its own phase.
// A target with a range rate moves from range_m towards far_m at that many metres a second
// and back, bouncing between the two for as long as the stream runs. Its echo's phase turns
// with its radial velocity from one loop of a frame to the next; phase_rad is that turn so far.
struct Target {
    double range_m = 0;
    double strength = 0;
    double rate_m_s = 0;
    double far_m = 0;
    double phase_rad = 0;
};

// Where the target stands `seconds` after the stream started.
Target target_at(const Target& target, double seconds);

// Its velocity along the line of sight then, in m/s: positive while it moves away.
double radial_velocity(const Target& target, double seconds);

// The echo's phase turn from one loop to the next for a radial velocity: a loop lasts as long
// as the configuration's maxVelocity implies (a quarter wavelength travelled at that speed
// turns the phase by pi), so a faster target wraps round as the sampling across loops does.
double phase_turn_per_loop(const ConfigParams& params, double velocity_m_s);

std::int64_t target_range_bin(const ConfigParams& params, const Target& target);

// One chirp's range-domain samples as imaginary/real int16 pairs, in the sample order of the
// configured compression method, with uniform noise of the given amplitude.
std::vector<std::int16_t> chirp_samples(const ConfigParams& params,
                                        const std::vector<Target>& targets, double noise,
                                        std::mt19937& random);
