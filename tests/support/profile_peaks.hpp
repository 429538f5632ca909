#pragma once

#include "board_stream/scene.hpp"
#include "platform/json.hpp"

#include <vector>

inline constexpr const char* RX_CHANNELS[] = {"RX1", "RX2", "RX3", "RX4"};

// Every pushed range profile, on every receive channel, peaks at the first (strongest)
// target's range bin and stands more than 20 dB above its median at every other target's bin.
void expect_peaks_at_targets(const std::vector<Json>& messages, const ConfigParams& params,
                             const std::vector<Target>& targets);
