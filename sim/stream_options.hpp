#pragma once

#include "board_stream/data_stream.hpp"

#include <string>

// The data stream's options, the same in every mode that streams:
//   --target RANGE:STRENGTH  point target at RANGE metres with STRENGTH ADC counts (repeatable)
//   --target RANGE:STRENGTH:RATE:FAR  one that moves at RATE m/s between RANGE and FAR metres
//   --noise AMPLITUDE        uniform noise amplitude in ADC counts (default 16)
//   --drop SEQ[,SEQ...]      leave out these packets; --drop-every N leaves out every N-th
//   --bad-crc SEQ[,SEQ...]   corrupt these packets' CRC
//   --bad-checksum SEQ[,...] corrupt these packets' UDP checksum
//   --host-ip ADDRESS        the host's IPv4 address, the datagrams' destination
//   --host-mac MAC           the host's MAC address, the frames' destination
//   --first-sequence N, --first-frame N, --seed N
// False when `option` is none of them; std::invalid_argument for a value it cannot read.
bool parse_stream_option(const std::string& option, const std::string& value,
                         StreamOptions& options);

inline constexpr const char* STREAM_OPTIONS_USAGE =
    "[--target RANGE:STRENGTH[:RATE:FAR] ...] [--noise AMPLITUDE] [--drop SEQ,...] [--drop-every "
    "N] "
    "[--bad-crc SEQ,...] [--bad-checksum SEQ,...] [--host-ip ADDRESS] [--host-mac MAC] "
    "[--first-sequence N] [--first-frame N] [--seed N]";
