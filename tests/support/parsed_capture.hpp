#pragma once

#include "eth_parser/parse_configs.hpp"
#include "platform/json.hpp"

#include <filesystem>
#include <string>
#include <vector>

// Everything our parser makes of capture files, read in order as the follower reads them,
// from a fresh stream state: CRC and checksum checks on, chirp 0 decompressed.
struct ParsedCapture {
    std::int64_t records = 0;
    std::int64_t packets_read = 0;  // the parser's count of data packets
    std::vector<double> times;      // each record's capture time
    std::string console;            // the parser's console lines
    std::vector<Json> profiles;
};

ParsedCapture parse_capture(const std::vector<std::filesystem::path>& files,
                            const ConfigParams& params);

// FILE, FILE1, FILE2, ... as far as they exist: the capture tool's rotation.
std::vector<std::filesystem::path> capture_files(const std::filesystem::path& first);
