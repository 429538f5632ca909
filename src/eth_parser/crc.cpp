#include "eth_parser/crc.hpp"

#include <immintrin.h>
#include <isa-l/crc.h>

#include <array>
#include <cstring>

std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes) {
    // Carry-less multiplication folds 64 bytes a step; ISA-L inverts in and out as zlib does.
    return crc32_gzip_refl(0, bytes.data(), bytes.size());
}

namespace {

constexpr int SLICES = 8;
using Slices = std::array<std::array<std::uint16_t, 256>, SLICES>;

// Row k holds what a byte followed by k zero bytes leaves in the register, so eight bytes
// become eight independent look-ups instead of a chain of eight dependent ones.
constexpr Slices make_slices() {
    Slices table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[0][byte] = static_cast<std::uint16_t>(crc);
    }
    for (int k = 1; k < SLICES; ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint16_t before = table[k - 1][byte];
            table[k][byte] = static_cast<std::uint16_t>((before << 8) ^ table[0][before >> 8]);
        }
    }
    return table;
}

constexpr Slices SLICE_TABLE = make_slices();

std::uint16_t crc16_step(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ SLICE_TABLE[0][(crc >> 8) ^ byte]);
}

std::uint16_t crc16_sliced(std::uint16_t crc, const std::uint8_t* p, std::size_t left) {
    const auto& t = SLICE_TABLE;
    for (; left >= SLICES; left -= SLICES, p += SLICES) {
        const unsigned b0 = p[0] ^ (crc >> 8);
        const unsigned b1 = p[1] ^ (crc & 0xFF);
        crc = static_cast<std::uint16_t>(t[7][b0] ^ t[6][b1] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                         t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; left > 0; --left) crc = crc16_step(crc, *p++);
    return crc;
}

// x^n modulo the CRC-16 polynomial x^16 + 0x1021.
constexpr std::uint64_t x_power_mod(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x11021;
    }
    return r;
}

constexpr std::size_t BLOCK = 16;
constexpr std::size_t LANES = 4;

#define FOLDING_TARGET __attribute__((target("pclmul,ssse3")))

// A block with its first byte highest, as a polynomial of degree < 128.
FOLDING_TARGET __m128i reversed(__m128i block) {
    return _mm_shuffle_epi8(block,
                            _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

FOLDING_TARGET __m128i load(const std::uint8_t* at) {
    return reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// s moved n bits on, modulo P, with k holding x^(n+64) mod P high and x^n mod P low.
FOLDING_TARGET __m128i fold(__m128i s, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(s, k, 0x11), _mm_clmulepi64_si128(s, k, 0x00));
}

// Carry-less folding of 16-byte blocks, four chains at a time: a block taken as a polynomial
// (first bit highest) is congruent, modulo the CRC polynomial, to what two carry-less
// multiplications by x^n mod P make of it n bits later. What is left is one block congruent to
// the whole message, whose CRC the table gives; the result is the CRC of the plain definition.
FOLDING_TARGET std::uint16_t crc16_folded(const std::uint8_t* p, std::size_t left) {
    constexpr unsigned LANE_BITS = BLOCK * LANES * 8;
    const __m128i by_lanes = _mm_set_epi64x(static_cast<long long>(x_power_mod(LANE_BITS + 64)),
                                            static_cast<long long>(x_power_mod(LANE_BITS)));
    const __m128i by_block = _mm_set_epi64x(static_cast<long long>(x_power_mod(128 + 64)),
                                            static_cast<long long>(x_power_mod(128)));

    __m128i lane[LANES];
    for (std::size_t i = 0; i < LANES; ++i) lane[i] = load(p + BLOCK * i);
    // The register's start value 0xFFFF is the same as inverting the first 16 message bits.
    lane[0] = _mm_xor_si128(lane[0], _mm_set_epi64x(static_cast<long long>(0xFFFFull << 48), 0));
    p += BLOCK * LANES;
    left -= BLOCK * LANES;
    for (; left >= BLOCK * LANES; left -= BLOCK * LANES, p += BLOCK * LANES) {
        for (std::size_t i = 0; i < LANES; ++i)
            lane[i] = _mm_xor_si128(fold(lane[i], by_lanes), load(p + BLOCK * i));
    }
    __m128i state = lane[0];
    for (std::size_t i = 1; i < LANES; ++i) state = _mm_xor_si128(fold(state, by_block), lane[i]);
    for (; left >= BLOCK; left -= BLOCK, p += BLOCK)
        state = _mm_xor_si128(fold(state, by_block), load(p));

    std::uint8_t folded[BLOCK];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), reversed(state));
    return crc16_sliced(crc16_sliced(0, folded, BLOCK), p, left);
}

bool can_fold() {
    static const bool supported =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return supported;
}

}  // namespace

std::uint16_t crc16_ccitt_false(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= BLOCK * LANES && can_fold())
        return crc16_folded(bytes.data(), bytes.size());
    return crc16_sliced(0xFFFF, bytes.data(), bytes.size());
}
