#pragma once

#include "platform/json.hpp"

#include <optional>
#include <string>

inline constexpr const char* ATE_CALIBRATION_MISSING = "No valid ATE calibration available!";

// What the board's answer to "version" says: the calibration-missing text, a list of
// {"label", "value"} maps (then also the lines they came from, for the frame-data log, and the
// demo's name when a line names one), or null when the answer is no version report.
struct VersionReply {
    Json versions = nullptr;
    std::optional<std::string> version_text;
    std::optional<std::string> demo;
};

// `reply` is the board's bytes as received; bytes that are no UTF-8 text make no report.
VersionReply read_version_reply(std::string reply);
