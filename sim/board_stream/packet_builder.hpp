#pragma once

#include "eth_parser/packet_checks.hpp"

#include <array>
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

// Who sends the board's datagrams to whom. The board is 192.168.0.195; a stream sent over a
// real link takes the MAC addresses of its two ends and the host's address.
struct LinkAddresses {
    std::array<std::uint8_t, 6> destination_mac{0x00, 0x1b, 0x21, 0x00, 0x00, 0x01};
    std::array<std::uint8_t, 6> source_mac{0x00, 0x0a, 0x35, 0x00, 0x00, 0x02};
    std::array<std::uint8_t, 4> source_ip{192, 168, 0, 195};
    std::array<std::uint8_t, 4> destination_ip{192, 168, 0, 100};
    std::uint16_t source_port = 1024;
    std::uint16_t destination_port = 1024;
};

// Ethernet, IPv4 and UDP headers around two filler bytes and the data packet, with the board's
// UDP checksum. `tail` extra bytes follow the packet inside the datagram.
std::vector<std::uint8_t> wrap_in_udp_frame(Bytes packet, std::size_t tail = 0,
                                            const LinkAddresses& addresses = {});

// Byte offset of the magic word in a frame made by wrap_in_udp_frame.
inline constexpr std::size_t MAGIC_OFFSET_IN_FRAME = 14 + 20 + 8 + 2;

void put_uint16(std::vector<std::uint8_t>& out, std::uint32_t value);
void put_uint32(std::vector<std::uint8_t>& out, std::uint32_t value);
