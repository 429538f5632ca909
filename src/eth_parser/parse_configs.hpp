#pragma once

#include "platform/json.hpp"

#include <cstdint>
#include <string>

// The stream parameters derived from a configuration text: an ordered map of numbers whose
// integer-versus-real typing is part of the interface (it is sent to the UI as JSON).
using ConfigParams = Json;

inline constexpr int QDX_DEMO_MAX_PAYLOAD_SIZE = 1536;

// Analyses a configuration text; throws std::runtime_error with a clear text when it cannot.
// Prints the finished map on the console.
ConfigParams parseConfigs(const std::string& config);

std::int64_t nextPowerOf2(std::int64_t n);
