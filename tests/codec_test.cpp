/*
 * Checks the block codec against the library routine: zenda::encode packs generated values into
 * words, test_zenda_routine() decodes them with the same dcmpCfg record, and each decoded value
 * must lie within its block's quantisation step. The input words sit against an inaccessible page,
 * so any read past the last word faults, and a sentinel after the output catches writes past it.
 * Other tests compare block sizing with output_bytes_per_block, check saturation at the int16
 * limits and check that records without blocks are refused with -1.
 */
#include "block_codec.hpp"
#include "support/zenda_library.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Values whose amplitude changes from block to block, so each block picks its own exponent.
std::vector<std::int16_t> chirp_values(const zenda::Geometry& g, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::int16_t> values(static_cast<std::size_t>(g.values_total()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values come in pairs per sample, so sample i / 2 sets the amplitude; the block index
        // modulo 16 gives an exponent from 0 to 15, and the range [-amplitude, amplitude - 1]
        // stays inside int16 even at 1 << 15. With 8 samples per block, sample 20 lies in block 2
        // and gets values in [-4, 3].
        const auto sample = static_cast<std::int64_t>(i / 2);
        const int amplitude = 1 << ((sample / g.samples_per_block) % 16);
        std::uniform_int_distribution<int> value(-amplitude, amplitude - 1);
        values[i] = static_cast<std::int16_t>(value(random));
    }
    return values;
}

// Casts each argument to its record field in the order of the parameters, so callers must pass
// values that fit those widths.
dcmpCfg record(int compMethod, int numRx, int rangeBinsPerBlock, int rangeBins, int chirps,
               float ratio) {
    return dcmpCfg{static_cast<std::uint8_t>(compMethod),
                   static_cast<std::uint8_t>(numRx),
                   static_cast<std::uint16_t>(rangeBinsPerBlock),
                   static_cast<std::uint16_t>(rangeBins),
                   static_cast<std::uint16_t>(chirps),
                   ratio};
}

// Input words placed so that the word after the last one lies on an inaccessible page.
class GuardedWords {
  public:
    explicit GuardedWords(std::size_t count) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = count * 4;
        // Rounds the word bytes up to whole pages and adds one page as the guard: with 4096-byte
        // pages and 1000 words, 4000 bytes become 4096 plus 4096, and the words start 96 bytes in,
        // so the last one ends where the guard page begins.
        size_ = (bytes + page - 1) / page * page + page;
        base_ = static_cast<char*>(
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // Reading the word after the last one now faults, so a decoder that reads too far crashes
        // the test instead of passing on stray memory.
        mprotect(base_ + size_ - page, page, PROT_NONE);
        words_ = reinterpret_cast<std::uint32_t*>(base_ + size_ - page - bytes);
    }
    ~GuardedWords() { munmap(base_, size_); }
    std::uint32_t* data() { return words_; }

  private:
    char* base_;
    std::size_t size_;
    std::uint32_t* words_;
};

}  // namespace

struct RoundTripCase {
    const char* name;
    dcmpCfg cfg;
};

// Lets gtest show each case by its name field in test names and failure output instead of the
// record's bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

class CodecRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CodecRoundTrip, LosesNoMoreThanTheQuantisationStepAndReadsExactlyItsWords) {
    const dcmpCfg cfg = GetParam().cfg;
    const auto g = zenda::geometry_of(cfg);
    ASSERT_TRUE(g);
    const auto values = chirp_values(*g, 7);
    GuardedWords words(static_cast<std::size_t>(g->words_total()));
    zenda::encode(*g, values.data(), words.data());

    // Two extra values hold the 0x5a5a sentinel; the one right after the output must survive
    // decoding.
    std::vector<std::int16_t> decoded(values.size() + 2, 0x5a5a);
    ASSERT_EQ(test_zenda_routine()(words.data(), decoded.data(), &cfg), 0);
    EXPECT_EQ(decoded[values.size()], 0x5a5a) << "wrote past its output";

    for (std::int64_t chirp = 0; chirp < g->chirps; ++chirp) {
        for (std::int64_t v = 0; v < g->samples_per_chirp * 2; ++v) {
            const std::int64_t block = v / 2 / g->samples_per_block;
            // The allowed error is the step of the block the value came from, read from that
            // block's words at its chirp and block offsets in the encoded stream.
            const int exponent = zenda::block_exponent(words.data() + chirp * g->words_per_chirp +
                                                       block * g->words_per_block);
            const auto i = static_cast<std::size_t>(chirp * g->samples_per_chirp * 2 + v);
            ASSERT_LE(std::abs(decoded[i] - values[i]), 1 << exponent) << "value " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codec, CodecRoundTrip,
    testing::Values(RoundTripCase{"interleavedAntennas", record(0, 4, 8, 128, 3, 0.5f)},
                    RoundTripCase{"antennaMajor", record(1, 4, 8, 128, 3, 0.5f)},
                    RoundTripCase{"partialLastBlock", record(1, 3, 10, 100, 2, 0.3f)},
                    RoundTripCase{"fullWidth", record(0, 2, 4, 64, 1, 1.0f)},
                    RoundTripCase{"narrow", record(0, 4, 16, 384, 1, 0.125f)}));

// Each decimal ratio passes through float on its way into the record, and every block width from 1
// to 64 range bins must come out the same size as output_bytes_per_block gives from the decimal
// double.
TEST(Codec, SizesBlocksLikeTheConfigurationAnalysis) {
    // The record carries the ratio in single precision; blocks must still come out as large
    // as the configuration text's decimal ratio makes them.
    for (const char* text : {"0.1", "0.15", "0.2", "0.3", "0.35", "0.45", "0.6", "0.7", "0.9"}) {
        const double ratio = std::stod(text);
        for (int rangeBinsPerBlock = 1; rangeBinsPerBlock <= 64; ++rangeBinsPerBlock) {
            const auto g = zenda::geometry_of(
                record(1, 4, rangeBinsPerBlock, 128, 1, static_cast<float>(ratio)));
            ASSERT_TRUE(g);
            EXPECT_EQ(g->words_per_block * 4,
                      zenda::output_bytes_per_block(4 * rangeBinsPerBlock, ratio))
                << text << " " << rangeBinsPerBlock;
        }
    }
}

TEST(Codec, SaturatesInsteadOfWrappingAround) {
    const dcmpCfg cfg = record(0, 4, 8, 8, 1, 0.5f);
    const auto g = zenda::geometry_of(cfg);
    ASSERT_TRUE(g);
    std::vector<std::int16_t> values(static_cast<std::size_t>(g->values_total()), 32767);
    // Full-scale positive values with one most negative value in the same block; decoding must
    // return both limits, not values wrapped to the other sign.
    values[1] = -32768;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(g->words_total()));
    zenda::encode(*g, values.data(), words.data());
    std::vector<std::int16_t> decoded(values.size());
    test_zenda_routine()(words.data(), decoded.data(), &cfg);
    EXPECT_EQ(decoded[0], 32767);
    EXPECT_EQ(decoded[1], -32768);
}

TEST(Codec, RejectsARecordWithoutBlocks) {
    std::vector<std::int16_t> out(8, 1);
    std::uint32_t word = 0;
    // Each record lacks blocks in one way: no antennas, no range bins per block, a zero ratio or a
    // NaN ratio.
    for (const dcmpCfg cfg : {record(0, 0, 8, 4, 1, 0.5f), record(1, 4, 0, 4, 1, 0.5f),
                              record(0, 4, 8, 4, 1, 0.0f), record(0, 4, 8, 4, 1, NAN)}) {
        EXPECT_EQ(test_zenda_routine()(&word, out.data(), &cfg), -1);
    }
    // A refused record leaves the output exactly as it was.
    EXPECT_EQ(out, std::vector<std::int16_t>(8, 1));
}
