#pragma once

// Block floating-point codec of the radar's chirp data. A chirp is a run of complex samples in
// the order of its compression method; it is cut into blocks of samplesPerBlock samples, and
// every block becomes exactly wordsPerBlock 32-bit words: a 5-bit shared exponent, then an
// imaginary and a real mantissa per sample, each as wide as the block's bits allow. Bits fill
// each word from its least significant end. The board's encoder and the library's decoder
// both live here so that they cannot drift apart.

#include "zenda_abi.h"

#include <cstdint>
#include <optional>

namespace zenda {

inline constexpr int EXPONENT_BITS = 5;
inline constexpr int MAX_MANTISSA_BITS = 16;

// Samples per compressed block: one antenna's range bins for method 1, all antennas' otherwise.
std::int64_t samples_per_block(std::int64_t compMethod, std::int64_t numRx,
                               std::int64_t rangeBinsPerBlock);

// The smallest whole number of 32-bit words, in bytes, that holds inputBytes scaled by the
// compression ratio; -1 when the result is no usable size.
std::int64_t output_bytes_per_block(std::int64_t inputBytes, double compRatio);

// The ratio as the configuration text wrote it, recovered from the record's single-precision
// copy, so that decoder and configuration analysis size blocks identically.
double ratio_from_record(float compRatio);

struct Geometry {
    std::int64_t samples_per_block = 0;
    std::int64_t words_per_block = 0;
    int mantissa_bits = 0;
    std::int64_t samples_per_chirp = 0;
    std::int64_t blocks_per_chirp = 0;
    std::int64_t words_per_chirp = 0;
    std::int64_t chirps = 0;

    std::int64_t words_total() const { return words_per_chirp * chirps; }
    std::int64_t values_total() const { return samples_per_chirp * 2 * chirps; }
};

// Everything the record implies; empty when it describes no valid block.
std::optional<Geometry> geometry_of(const dcmpCfg& cfg);

// Position of a sample within a chirp: antenna-major for a non-zero method, range-bin-major
// with the antennas interleaved for method 0.
inline std::int64_t sample_index(int compMethod, std::int64_t numRx, std::int64_t rangeBins,
                                 std::int64_t antenna, std::int64_t rangeBin) {
    return compMethod != 0 ? antenna * rangeBins + rangeBin : rangeBin * numRx + antenna;
}

// `values` holds geometry.values_total() int16 values (imaginary, real per sample);
// `words` receives geometry.words_total() words.
void encode(const Geometry& geometry, const std::int16_t* values, std::uint32_t* words);

// The inverse: reads geometry.words_total() words and never more, writes values_total() values.
void decode(const Geometry& geometry, const std::uint32_t* words, std::int16_t* values);

// Shared exponent of the block that starts at `block`: the block's quantisation step is 2^e.
int block_exponent(const std::uint32_t* block);

}  // namespace zenda
