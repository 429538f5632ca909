#pragma once

#include "platform/json.hpp"

#include <cstdint>
#include <string>

// The stream parameters derived from a configuration text: an ordered map of numbers whose
// integer-versus-real typing is part of the interface (it is sent to the UI as JSON).
using ConfigParams = Json;

inline constexpr int QDX_DEMO_MAX_PAYLOAD_SIZE = 1536;

// The most samples (range bins x receive antennas x chirps) one frame may hold. The board
// keeps a frame's radar cube, 16-bit I and Q a sample, in its on-chip memory of a few MiB;
// this is 16 MiB of it, over three times the larger built-in profile. Decompression buffers are
// sized from the configuration, so a larger one is refused before anything is allocated.
inline constexpr std::int64_t MAX_FRAME_SAMPLES = std::int64_t{1} << 22;

// Analyses a configuration text; throws std::runtime_error with a clear text when it cannot.
// Prints the finished map on the console.
ConfigParams parseConfigs(const std::string& config);

std::int64_t nextPowerOf2(std::int64_t n);

// How a frame's chirps are laid out: the chirps of one loop follow each other, and the loop
// repeats `loops` times, so chirp c of a frame is chirp c % chirpsPerLoop of loop
// c / chirpsPerLoop.
struct ChirpPattern {
    std::int64_t chirpsPerLoop = 0;
    std::int64_t loops = 0;
};

// The chirp pattern of the text's last "frameCfg" line; throws as parseConfigs does.
ChirpPattern frameChirpPattern(const std::string& config);
