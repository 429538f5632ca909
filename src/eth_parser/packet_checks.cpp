#include "eth_parser/packet_checks.hpp"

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

// The clones' resolver runs while the loader relocates the program, before the thread
// sanitizer's runtime is up, and its instrumented entry crashes there: that build takes the
// plain loop alone.
#if defined(__SANITIZE_THREAD__)
#define LANE_SUM_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LANE_SUM_CLONES
#endif
#endif
#ifndef LANE_SUM_CLONES
#define LANE_SUM_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Sum of the little-endian 16-bit words of `bytes` (a last odd byte is a word with a zero high
// byte), taken 32 bits at a time: 2^16 is 1 modulo 0xFFFF, so the folded result is the same.
// Every packet passes through here. A plain sum of 32-bit lanes into 64-bit ones needs no
// carries, and the compiler turns it into vector additions, twice as wide where AVX2 is there.
LANE_SUM_CLONES std::uint64_t lane_sum(const std::uint8_t* data, std::size_t lanes) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < lanes; ++i) {
        std::uint32_t lane;
        std::memcpy(&lane, data + 4 * i, 4);
        if constexpr (std::endian::native == std::endian::big) lane = __builtin_bswap32(lane);
        sum += lane;
    }
    return sum;
}

std::uint64_t word_sum(Bytes bytes) {
    const std::size_t lanes = bytes.size() / 4;
    std::uint64_t sum = lane_sum(bytes.data(), lanes);
    for (std::size_t i = 4 * lanes; i < bytes.size(); ++i)
        sum += static_cast<std::uint64_t>(bytes[i]) << (8 * (i % 4));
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
