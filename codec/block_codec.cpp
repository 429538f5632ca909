/*
 * Packs blocks of 16-bit sample components into fixed-size runs of 32-bit words and back, in block
 * floating point: each block holds one shared exponent field, then one mantissa per component, the
 * component shifted right with rounding by that exponent. geometry_of turns a decompression record
 * into sizes (samples and words per block, mantissa width, blocks and words per chirp, chirps),
 * and encode and decode walk every block of every chirp with that one Geometry. BitWriter and
 * BitReader pack fields from the least significant bit of each word. The same Geometry must be
 * given to both sides for the words to read back.
 */
#include "block_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zenda {
namespace {

// Fills words from their least significant bit; every block starts on a fresh word.
class BitWriter {
  public:
    explicit BitWriter(std::uint32_t* words) : words_(words) {}

    // The value is masked to its width and placed above the bits already held; the 64-bit buffer
    // has room for up to 31 leftover bits plus a new field. Example: put(5, 3) then put(1, 1)
    // leaves 13 in the buffer with 4 bits filled.
    void put(std::uint32_t value, int bits) {
        buffer_ |= static_cast<std::uint64_t>(value & ((1u << bits) - 1)) << filled_;
        filled_ += bits;
        while (filled_ >= 32) {
            *words_++ = static_cast<std::uint32_t>(buffer_);
            buffer_ >>= 32;
            filled_ -= 32;
        }
    }

    // Writes out the partly filled word and zeroes the block's remaining words.
    void finish(std::uint32_t* block_end) {
        // Zero-filling gives every block exactly words_per_block words, however many bits its
        // fields took.
        if (filled_ > 0) *words_++ = static_cast<std::uint32_t>(buffer_);
        std::fill(words_, block_end, 0u);
    }

  private:
    std::uint32_t* words_;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
};

// Takes a word only when the next field needs bits from it, so it never touches a word that
// holds none of the fields read.
class BitReader {
  public:
    explicit BitReader(const std::uint32_t* words) : words_(words) {}

    // One word is loaded only when the held bits fall short; the new word goes above the bits
    // still waiting, matching the order BitWriter wrote them in.
    std::uint32_t take(int bits) {
        if (available_ < bits) {
            buffer_ |= static_cast<std::uint64_t>(*words_++) << available_;
            available_ += 32;
        }
        const auto value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << bits) - 1));
        buffer_ >>= bits;
        available_ -= bits;
        return value;
    }

  private:
    const std::uint32_t* words_;
    std::uint64_t buffer_ = 0;
    int available_ = 0;
};

// Half of the divisor is added before the arithmetic shift, so it rounds to nearest with halves
// going up: 5 at exponent 1 gives 3, and -5 gives -2.
std::int32_t rounded_shift(std::int32_t value, int exponent) {
    return exponent == 0 ? value : (value + (1 << (exponent - 1))) >> exponent;
}

// The smallest exponent at which every component of the block fits the mantissa width.
int choose_exponent(const std::int16_t* values, std::int64_t count, int mantissa_bits) {
    // Only the extremes are checked, because rounded_shift never reverses order. The test follows
    // rounding, since rounding can carry a value past the limit. Example with 8 mantissa bits
    // (-128 to 127): 300 gives 150 at exponent 1, too big, and 75 at exponent 2, so 2.
    const auto [low, high] = std::minmax_element(values, values + count);
    const std::int32_t largest = (1 << (mantissa_bits - 1)) - 1;
    const std::int32_t smallest = -(1 << (mantissa_bits - 1));
    int exponent = 0;
    while (rounded_shift(*high, exponent) > largest || rounded_shift(*low, exponent) < smallest) {
        ++exponent;
    }
    return exponent;
}

void encode_block(const Geometry& g, const std::int16_t* values, std::int64_t samples,
                  std::uint32_t* block) {
    BitWriter writer(block);
    const int m = g.mantissa_bits;
    // Each sample is two components, hence samples * 2. With no mantissa bits only an exponent of
    // 0 is written and finish zeroes the rest of the block.
    const int exponent = m == 0 ? 0 : choose_exponent(values, samples * 2, m);
    writer.put(static_cast<std::uint32_t>(exponent), EXPONENT_BITS);
    for (std::int64_t i = 0; m > 0 && i < samples * 2; ++i) {
        writer.put(static_cast<std::uint32_t>(rounded_shift(values[i], exponent)), m);
    }
    writer.finish(block + g.words_per_block);
}

void decode_block(const Geometry& g, const std::uint32_t* block, std::int64_t samples,
                  std::int16_t* values) {
    const int m = g.mantissa_bits;
    // Zero mantissa bits means the block carries no data, so the components come back as zeros
    // without the block being read.
    if (m == 0) {
        std::fill(values, values + samples * 2, std::int16_t{0});
        return;
    }
    BitReader reader(block);
    const int exponent = static_cast<int>(reader.take(EXPONENT_BITS));
    const int unused = 32 - m;
    for (std::int64_t i = 0; i < samples * 2; ++i) {
        // Shifting the field to the top of the word and back with an arithmetic shift extends its
        // sign: with m = 4 the field 14 becomes -2.
        const auto mantissa = static_cast<std::int32_t>(reader.take(m) << unused) >> unused;
        const std::int64_t value =
            static_cast<std::int64_t>(mantissa) * (std::int64_t{1} << exponent);
        // Rounding up at the top of the range can make mantissa times 2 to the exponent reach
        // 32768, so the result is clamped to the int16 range.
        values[i] = static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
    }
}

// Runs `code` over every block of every chirp with the block's words and values.
template <class Words, class Values, class Code>
void for_each_block(const Geometry& g, Words words, Values values, Code code) {
    for (std::int64_t chirp = 0; chirp < g.chirps; ++chirp) {
        for (std::int64_t block = 0; block < g.blocks_per_chirp; ++block) {
            const std::int64_t first = block * g.samples_per_block;
            // The last block of a chirp may hold fewer samples, but still takes a full
            // words_per_block. Example: 4,096 samples a chirp in blocks of 1,000 give five blocks,
            // the last holding 96.
            const std::int64_t samples = std::min(g.samples_per_block, g.samples_per_chirp - first);
            code(words + chirp * g.words_per_chirp + block * g.words_per_block,
                 values + (chirp * g.samples_per_chirp + first) * 2, samples);
        }
    }
}

}  // namespace

std::int64_t samples_per_block(std::int64_t compMethod, std::int64_t numRx,
                               std::int64_t rangeBinsPerBlock) {
    // With method 1 a block covers rangeBinsPerBlock samples; any other method multiplies that by
    // numRx.
    return compMethod == 1 ? rangeBinsPerBlock : numRx * rangeBinsPerBlock;
}

std::int64_t output_bytes_per_block(std::int64_t inputBytes, double compRatio) {
    // Input bytes times the ratio, rounded up to whole 4-byte words: 256 bytes at 0.3 give 19.2,
    // so 20 words, 80 bytes. A result that is not finite or beyond 1e15 words gives -1.
    const double words = std::ceil(static_cast<double>(inputBytes) * compRatio / 4);
    if (!std::isfinite(words) || std::fabs(words) > 1e15) return -1;
    return static_cast<std::int64_t>(words) * 4;
}

double ratio_from_record(float compRatio) {
    char text[32];
    // The float is written as its shortest decimal and read back as a double, so 0.1f becomes
    // exactly the double 0.1; otherwise 40 bytes at 0.1f would give 1.0000000149 words and round
    // up to 2 instead of 1. If the reading fails, the float's own value is kept.
    const auto written = std::to_chars(text, text + sizeof text, compRatio);
    double ratio = compRatio;
    std::from_chars(text, written.ptr, ratio);
    return ratio;
}

std::optional<Geometry> geometry_of(const dcmpCfg& cfg) {
    Geometry g;
    g.samples_per_block = samples_per_block(cfg.compMethod, cfg.numRx, cfg.rangeBinsPerBlock);
    // A record giving no samples a block, or no output bytes, has no geometry.
    if (g.samples_per_block <= 0) return std::nullopt;
    const std::int64_t bytes =
        output_bytes_per_block(4 * g.samples_per_block, ratio_from_record(cfg.compRatio));
    if (bytes <= 0) return std::nullopt;
    g.words_per_block = bytes / 4;
    const std::int64_t payload_bits = g.words_per_block * 32 - EXPONENT_BITS;
    // The bits after the exponent field are shared equally by the 2 * samples_per_block components
    // and capped at MAX_MANTISSA_BITS; the result may be 0, which encode_block and decode_block
    // treat as an all-zero block.
    g.mantissa_bits = static_cast<int>(
        std::min<std::int64_t>(MAX_MANTISSA_BITS, payload_bits / (2 * g.samples_per_block)));
    g.samples_per_chirp = std::int64_t{cfg.numRangeBinsPerChirp} * cfg.numRx;
    // Ceiling division, so a partial last block still counts.
    g.blocks_per_chirp = (g.samples_per_chirp + g.samples_per_block - 1) / g.samples_per_block;
    g.words_per_chirp = g.blocks_per_chirp * g.words_per_block;
    g.chirps = cfg.numChirpsPerFrame;
    return g;
}

void encode(const Geometry& geometry, const std::int16_t* values, std::uint32_t* words) {
    for_each_block(geometry, words, values,
                   [&](std::uint32_t* block, const std::int16_t* block_values, std::int64_t n) {
                       encode_block(geometry, block_values, n, block);
                   });
}

void decode(const Geometry& geometry, const std::uint32_t* words, std::int16_t* values) {
    for_each_block(geometry, words, values,
                   [&](const std::uint32_t* block, std::int16_t* block_values, std::int64_t n) {
                       decode_block(geometry, block, n, block_values);
                   });
}

int block_exponent(const std::uint32_t* block) {
    // The exponent is the first field written, starting at bit 0 of a block's first word, so it is
    // the low EXPONENT_BITS of block[0].
    return static_cast<int>(block[0] & ((1u << EXPONENT_BITS) - 1));
}

}  // namespace zenda
