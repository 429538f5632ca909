#pragma once

#include "eth_parser/crc.hpp"

#include <cstdint>
#include <span>

// Integrity checks of the board's data packets. Offsets are relative to the packet's magic
// word; multi-byte fields are little-endian.

inline constexpr int PASS = 0;
inline constexpr int FAIL = -1;

using Bytes = std::span<const std::uint8_t>;

// Bytes of a data packet in front of the compressed payload: magic, sequence, frame, chirp.
inline constexpr std::size_t PACKET_HEADER_BYTES = 16;
// Bytes after the payload that the CRC also covers.
inline constexpr std::size_t PACKET_TRAILER_BYTES = 8;
// The UDP header fields that the checksum reads start this far before the magic word.
inline constexpr std::size_t UDP_FIELDS_BEFORE_MAGIC = 10;

std::uint32_t getUint16(Bytes bytes);
std::uint32_t getUint32(Bytes bytes);
int checkMagicPattern(Bytes bytes);

// Bytes from the magic word on, at least pktLen + 24 + the CRC's width long.
int check32bitCRC(Bytes packet, std::size_t pktLen);
int check16bitCRC(Bytes packet, std::size_t pktLen);

// The board's UDP checksum: a fixed start value instead of the pseudo-header, words taken low
// byte first, the checksum field itself (offset 6) left out.
std::uint16_t udp_checksum(Bytes udp);

// Bytes from 10 before the magic word to the end of the captured frame, at least 8 long.
int verifyUDPCheckSum(Bytes udp);
