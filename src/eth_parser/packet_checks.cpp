#include "eth_parser/packet_checks.hpp"

#include <zlib.h>
#include <boost/crc.hpp>

#include <bit>
#include <cstring>

std::uint32_t getUint16(Bytes bytes) {
    return bytes[0] + 256u * bytes[1];
}

std::uint32_t getUint32(Bytes bytes) {
    return bytes[0] + 256u * bytes[1] + 65536u * bytes[2] + 16777216u * bytes[3];
}

int checkMagicPattern(Bytes bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x67 && bytes[1] == 0x45 && bytes[2] == 0x23 &&
                   bytes[3] == 0x01
               ? 1
               : 0;
}

std::uint32_t crc32_ieee(Bytes bytes) {
    // zlib takes a uInt length; feed larger spans in pieces.
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, bytes.data(), static_cast<uInt>(piece));
        bytes = bytes.subspan(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint16_t crc16_ccitt_false(Bytes bytes) {
    boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

int check32bitCRC(Bytes packet, std::size_t pktLen) {
    const std::size_t covered = pktLen + PACKET_HEADER_BYTES + PACKET_TRAILER_BYTES;
    return crc32_ieee(packet.first(covered)) == getUint32(packet.subspan(covered)) ? PASS : FAIL;
}

int check16bitCRC(Bytes packet, std::size_t pktLen) {
    const std::size_t covered = pktLen + PACKET_HEADER_BYTES + PACKET_TRAILER_BYTES;
    return crc16_ccitt_false(packet.first(covered)) == getUint16(packet.subspan(covered)) ? PASS
                                                                                          : FAIL;
}

namespace {

// Sum of the little-endian 16-bit words of `bytes` (a last odd byte is a word with a zero high
// byte), taken 32 bits at a time: 2^16 is 1 modulo 0xFFFF, so the folded result is the same.
std::uint64_t word_sum(Bytes bytes) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Every packet passes through here: add 32-bit lanes in vector registers and count
        // their carries, each of which is worth 2^32, i.e. 1 modulo 0xFFFF.
        using Lanes = std::uint32_t __attribute__((vector_size(16)));
        Lanes lanes = {}, carries = {};
        for (; i + 16 <= bytes.size(); i += 16) {
            Lanes next;
            std::memcpy(&next, bytes.data() + i, 16);
            lanes += next;
            carries -= reinterpret_cast<Lanes>(lanes < next);
        }
        for (int k = 0; k < 4; ++k) sum += std::uint64_t{lanes[k]} + carries[k];
        for (; i + 4 <= bytes.size(); i += 4) {
            std::uint32_t four;
            std::memcpy(&four, bytes.data() + i, 4);
            sum += four;
        }
    }
    for (; i < bytes.size(); ++i) sum += static_cast<std::uint64_t>(bytes[i]) << (8 * (i % 4));
    return sum;
}

}  // namespace

std::uint16_t udp_checksum(Bytes udp) {
    // Folding once at the end equals folding after every addition: both keep the sum congruent
    // modulo 0xFFFF and, starting from a non-zero value, within 1..0xFFFF.
    std::uint64_t sum = 54150 + word_sum(udp.first(6)) + word_sum(udp.subspan(8));
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

int verifyUDPCheckSum(Bytes udp) {
    return udp_checksum(udp) == getUint16(udp.subspan(6)) ? PASS : FAIL;
}
