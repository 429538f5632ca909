#pragma once

#include <cstdint>
#include <span>

// The two CRCs of the board's data packets. Every packet of the stream passes through one of
// them, so both run at several bytes per cycle.

// CRC-32 of IEEE 802.3 and zlib (reflected 0x04C11DB7, all ones in and out).
std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes);
// CRC-16/CCITT-FALSE (0x1021, most significant bit first, 0xFFFF in, nothing out).
std::uint16_t crc16_ccitt_false(std::span<const std::uint8_t> bytes);
