/*
 * Builds the board's data packets and the Ethernet frames that carry them. build_data_packet
 * writes four 32-bit words, the payload, an 8-byte trailer and a CRC over everything before the
 * CRC. wrap_in_udp_frame then puts Ethernet, IPv4 and UDP headers and two filler bytes in front of
 * the packet and optional tail bytes behind it. Header fields go out big-endian through put_big16,
 * while the packet's words and the UDP checksum field go out low byte first.
 */
#include "board_stream/packet_builder.hpp"

namespace {

void put_big16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Writes a 20-byte header and fills its checksum last. The ten 16-bit words are summed with the
// checksum field still zero, the carries are folded back in, and the complement is stored.
// Example: a sum of 0x1A2B3 folds to 0xA2B3 + 0x1 = 0xA2B4, which is stored as 0x5D4B.
void put_ipv4_header(std::vector<std::uint8_t>& out, std::size_t udp_length,
                     const LinkAddresses& addresses) {
    const std::size_t start = out.size();
    const std::uint8_t fixed[] = {0x45, 0x00};
    out.insert(out.end(), std::begin(fixed), std::end(fixed));
    put_big16(out, static_cast<std::uint32_t>(20 + udp_length));
    // Identification, don't fragment, time to live, UDP, checksum filled below.
    const std::uint8_t rest[] = {0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00};
    out.insert(out.end(), std::begin(rest), std::end(rest));
    out.insert(out.end(), addresses.source_ip.begin(), addresses.source_ip.end());
    out.insert(out.end(), addresses.destination_ip.begin(), addresses.destination_ip.end());
    std::uint32_t sum = 0;
    for (std::size_t i = start; i < start + 20; i += 2) sum += out[i] << 8 | out[i + 1];
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    out[start + 10] = static_cast<std::uint8_t>(~sum >> 8);
    out[start + 11] = static_cast<std::uint8_t>(~sum);
}

}  // namespace

void put_uint16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first and each half goes low byte first, so 0x01234567 comes out as 67 45 23
// 01.
void put_uint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put_uint16(out, value & 0xFFFF);
    put_uint16(out, value >> 16);
}

std::vector<std::uint8_t> build_data_packet(const PacketNumbers& numbers, Bytes payload,
                                            std::int64_t crcType) {
    std::vector<std::uint8_t> packet;
    packet.reserve(PACKET_HEADER_BYTES + payload.size() + PACKET_TRAILER_BYTES + 4);
    put_uint32(packet, 0x01234567);
    put_uint32(packet, numbers.sequence);
    put_uint32(packet, numbers.frame);
    put_uint32(packet, numbers.chirp);
    packet.insert(packet.end(), payload.begin(), payload.end());
    put_uint32(packet, 0xA5A5A5A5);  // trailer
    put_uint32(packet, numbers.sequence ^ 0x5A5A5A5A);
    // The CRC covers the bytes from the magic word through the trailer, as they stand at this
    // point.
    if (crcType == 1) put_uint32(packet, crc32_ieee(packet));
    if (crcType == 0) put_uint16(packet, crc16_ccitt_false(packet));
    return packet;
}

std::vector<std::uint8_t> wrap_in_udp_frame(Bytes packet, std::size_t tail,
                                            const LinkAddresses& addresses) {
    // The length is the UDP header (8) plus the filler (2), the packet and the tail. A 1028-byte
    // packet with no tail gives 1038, an IPv4 total length of 1058 and a 1072-byte frame.
    const std::size_t udp_length = 8 + 2 + packet.size() + tail;
    std::vector<std::uint8_t> frame;
    frame.reserve(14 + 20 + udp_length);
    frame.insert(frame.end(), addresses.destination_mac.begin(), addresses.destination_mac.end());
    frame.insert(frame.end(), addresses.source_mac.begin(), addresses.source_mac.end());
    put_big16(frame, 0x0800);  // IPv4
    put_ipv4_header(frame, udp_length, addresses);
    const std::size_t udp = frame.size();
    put_big16(frame, addresses.source_port);
    put_big16(frame, addresses.destination_port);
    put_big16(frame, static_cast<std::uint32_t>(udp_length));
    put_uint16(frame, 0);  // checksum, filled below
    put_uint16(frame, 0);  // filler in front of the packet
    frame.insert(frame.end(), packet.begin(), packet.end());
    for (std::size_t i = 0; i < tail; ++i) frame.push_back(static_cast<std::uint8_t>(0x30 + i));
    // The checksum is taken from the UDP header onward while its field is still zero, so it has to
    // come after every byte of the datagram is in place.
    const std::uint16_t checksum = udp_checksum(Bytes(frame).subspan(udp));
    frame[udp + 6] = static_cast<std::uint8_t>(checksum);
    frame[udp + 7] = static_cast<std::uint8_t>(checksum >> 8);
    return frame;
}
