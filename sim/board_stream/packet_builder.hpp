#pragma once

#include "eth_parser/packet_checks.hpp"

#include <cstdint>
#include <vector>

// Builds the board's data packets the way its firmware sends them, for the virtual board and
// the tests: magic, sequence, frame and chirp numbers, payload, trailer and CRC, then the
// UDP datagram in IPv4 in Ethernet.

struct PacketNumbers {
    std::uint32_t sequence = 0;
    std::uint32_t frame = 0;
    std::uint32_t chirp = 0;
};

// From the magic word through the CRC (4 bytes for crcType 1, 2 for 0, none otherwise).
std::vector<std::uint8_t> build_data_packet(const PacketNumbers& numbers, Bytes payload,
                                            std::int64_t crcType);

// Ethernet, IPv4 and UDP headers around two filler bytes and the data packet, with the board's
// UDP checksum. `tail` extra bytes follow the packet inside the datagram.
std::vector<std::uint8_t> wrap_in_udp_frame(Bytes packet, std::size_t tail = 0);

// Byte offset of the magic word in a frame made by wrap_in_udp_frame.
inline constexpr std::size_t MAGIC_OFFSET_IN_FRAME = 14 + 20 + 8 + 2;

void put_uint16(std::vector<std::uint8_t>& out, std::uint32_t value);
void put_uint32(std::vector<std::uint8_t>& out, std::uint32_t value);
