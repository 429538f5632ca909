#pragma once

#include "eth_parser/parse_configs.hpp"

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

// The two built-in radar configurations, as the board receives them; the data path tests
// derive their stream parameters from these.
namespace test_profiles {

inline const std::string FIRST_PROFILE =
    "\nsensorStop\n\nflushCfg\n\ndfeDataOutputMode 1\n\nchannelCfg 15 15 0 0 0\n\nadcCfg 2 0\n\n"
    "adcbufCfg -1 1 0 1 1\n\nlowPower 0 0\n\n"
    "profileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 0 0 36\n\nchirpCfg 0 5 0 0 0 0 0 15\n\n"
    "frameCfg 0 5 128 0 256 50 1 0\n\ncompressionCfg -1 1 0 0.5 8\n\nintfMitigCfg -1 15 18\n\n"
    "procChainCfg 1 0 530 0 1\n\nadcDataDitherCfg 0 0 1\n\nanalogMonitor 0 0 0\n\n"
    "calibData 0 0 0\n\nsensorStart\n";

inline const std::string SECOND_PROFILE =
    "\nsensorStop\n\nflushCfg\n\ndfeDataOutputMode 1\n\nchannelCfg 15 15 0 0 0\n\nadcCfg 2 0\n\n"
    "adcbufCfg -1 1 0 1 1\n\nlowPower 0 0\n\n"
    "profileCfg 0 77 3.5 3.5 23 0 0 19.53125 0 768 40000 0 0 36\n\nchirpCfg 0 5 0 0 0 0 0 15\n\n"
    "frameCfg 0 5 128 0 768 50 1 0\n\ncompressionCfg -1 1 0 0.5 8\n\nintfMitigCfg -1 15 18\n\n"
    "procChainCfg 1 1 6 0 1\n\nadcDataDitherCfg 0 0 1\n\nanalogMonitor 0 0 0\n\n"
    "calibData 0 0 0\n\nsensorStart\n";

// The least configuration the analysis takes: five lines, so a send lasts 1.5 s.
inline const std::string SHORT_CONFIG =
    "channelCfg 15 15 0 0 0\n"
    "profileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 0 0 36\n"
    "frameCfg 0 5 128 0 256 50 1 0\n"
    "compressionCfg -1 1 0 0.5 8\n"
    "procChainCfg 1 0 530 0 1\n";

// The first built-in profile with 4 chirps per frame: 4 packets of 1024 payload bytes a frame,
// so that frames complete within a few records.
inline ConfigParams four_packet_frames() {
    return parseConfigs(std::regex_replace(FIRST_PROFILE, std::regex("frameCfg [^\n]*"),
                                           "frameCfg 0 1 2 0 256 50 1 0"));
}

// A setup of the board on `port` that streams SHORT_CONFIG over loopback with the checks on,
// nothing logged, kept or decompressed whole.
inline nlohmann::json loopback_setup(const std::string& port, int baudRate) {
    return {{"cfg_params",
             {{"comPort", port},
              {"baudRate", baudRate},
              {"ethernetPort", "lo"},
              {"dataLoggingEnabled", false},
              {"profileConfiguration", "fft_1x_mode_ddm"},
              {"keepEthernetPacket", false},
              {"checkCRC", true},
              {"verifyCheckSum", true},
              {"dcmpFrame", false}}},
            {"cfg_bypass", SHORT_CONFIG}};
}

}  // namespace test_profiles
