/*
 * Checks that the range-Doppler map puts synthetic echoes at their range bin and at their
 * velocity, folded into plus or minus maxVelocity, for two sample layouts. Decoys placed in the
 * other chirps of each loop must not appear. The chirp pattern comes from the frameCfg line and
 * must cover the whole frame. Further tests take the parser path: a frame is encoded with the
 * block codec, its words go into the shared stream state, and decompression emits the map as a
 * second message after the unchanged range profile, only for whole frames with all chirps. The
 * last test runs a virtual-board capture end to end.
 */
#include "eth_parser/range_doppler.hpp"
#include "block_codec.hpp"
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"
#include "eth_parser/zenda_loader.hpp"
#include "support/capture_stream.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"
#include "support/zenda_library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <regex>

namespace {

// Replaces every match of `command`, not just the first, and with no anchor to the start of a
// line.
std::string with_line(std::string config, const std::string& command, const std::string& line) {
    return std::regex_replace(config, std::regex(command + "[^\n]*"), line);
}

struct Echo {
    std::int64_t bin;
    double velocity;
};

// Used as the peak of both the sin and cos parts, so rounded samples stay well inside int16.
constexpr double ECHO_AMPLITUDE = 1000;

// A frame as the board records it, written out from the physics rather than from the virtual
// board: each echo sits in its range bin on every antenna, and its phase turns by
// pi * velocity / maxVelocity from one loop to the next. The other chirps of every loop hold
// only a decoy in `decoy_bin`, which the map must never show.
std::vector<std::int16_t> synthetic_frame(const ConfigParams& params, ChirpPattern pattern,
                                          const std::vector<Echo>& echoes, std::int64_t decoy_bin) {
    const auto rangeBins = params.at("rangeBins").get<std::int64_t>();
    const auto rxAnt = params.at("rxAnt").get<std::int64_t>();
    const int method = params.at("compMethod").get<int>();
    const double maxVelocity = params.at("maxVelocity").get<double>();
    // Complex samples in one chirp. Each takes two int16 slots, sin first and cos second, so the
    // first profile needs 128 x 4 x 2 x 6 x 128 = 786432 values.
    const std::int64_t per_chirp = rangeBins * rxAnt;
    std::vector<std::int16_t> values(
        static_cast<std::size_t>(per_chirp * 2 * pattern.chirpsPerLoop * pattern.loops), 0);
    const auto put = [&](std::int64_t chirp, std::int64_t bin, std::int64_t antenna, double phase) {
        // zenda::sample_index places (antenna, bin) in the chirp the way compMethod lays it out,
        // so the same echoes land correctly in either layout.
        const std::int64_t k =
            chirp * per_chirp + zenda::sample_index(method, rxAnt, rangeBins, antenna, bin);
        values[static_cast<std::size_t>(2 * k)] =
            static_cast<std::int16_t>(std::lround(ECHO_AMPLITUDE * std::sin(phase)));
        values[static_cast<std::size_t>(2 * k + 1)] =
            static_cast<std::int16_t>(std::lround(ECHO_AMPLITUDE * std::cos(phase)));
    };
    for (std::int64_t loop = 0; loop < pattern.loops; ++loop) {
        for (std::int64_t index = 0; index < pattern.chirpsPerLoop; ++index) {
            const std::int64_t chirp = loop * pattern.chirpsPerLoop + index;
            for (std::int64_t antenna = 0; antenna < rxAnt; ++antenna) {
                // The offset is fixed per antenna for all loops, so it leaves the loop-to-loop
                // phase turn, and with it the Doppler cell, unchanged.
                const double offset = 0.7 * static_cast<double>(antenna);
                if (index != 0) {
                    // The decoy phase changes with each chirp, so it would show as energy in bin
                    // 30 if the map read any chirp other than the first of a loop.
                    put(chirp, decoy_bin, antenna, offset + 2.0 * static_cast<double>(chirp));
                    continue;
                }
                for (const Echo& echo : echoes) {
                    // At velocity == maxVelocity the phase turns by pi each loop, which is the
                    // edge of the unambiguous range. At 3 m/s with maxVelocity about 8.756, the
                    // turn is about 1.076 rad per loop.
                    const double turn = std::numbers::pi * echo.velocity / maxVelocity;
                    put(chirp, echo.bin, antenna, offset + turn * static_cast<double>(loop));
                }
            }
        }
    }
    return values;
}

// Where sampling once a loop puts a velocity: folded into [-maxVelocity, +maxVelocity).
double aliased(double velocity, double maxVelocity) {
    // For 12 m/s and maxVelocity 8.756: floor(20.756 / 17.512) = 1, so 12 - 17.512 gives -5.512.
    return velocity - 2 * maxVelocity * std::floor((velocity + maxVelocity) / (2 * maxVelocity));
}

std::int64_t strongest_doppler_bin(const Json& row) {
    const auto values = row.get<std::vector<double>>();
    // On ties, max_element returns the first of the equal cells.
    return std::max_element(values.begin(), values.end()) - values.begin();
}

const std::vector<Echo> ECHOES = {
    {20, 3.0},    // moving away
    {45, -4.0},   // coming closer
    {70, 0.0},    // standing still
    {100, 12.0},  // faster than maxVelocity (about 8.76 m/s): folds to about -5.5 m/s
};
// No echo uses bin 30, so the all-zero check below covers it.
constexpr std::int64_t DECOY_BIN = 30;

class RangeDopplerCells : public testing::TestWithParam<const char*> {};

TEST_P(RangeDopplerCells, EchoesLandAtTheirRangeAndVelocity) {
    const std::string config =
        with_line(test_profiles::FIRST_PROFILE, "compressionCfg", GetParam());
    const ConfigParams params = parseConfigs(config);
    const ChirpPattern pattern = frameChirpPattern(config);
    ASSERT_EQ(pattern.chirpsPerLoop, 6);
    ASSERT_EQ(pattern.loops, 128);
    const double maxVelocity = params.at("maxVelocity").get<double>();
    // 2 x 8.756 / 128 is about 0.137 m/s per Doppler cell.
    const double velocityStep = 2 * maxVelocity / 128;

    RangeDopplerMap map(params, pattern);
    const auto frame = synthetic_frame(params, pattern, ECHOES, DECOY_BIN);
    const Json message = map.message(frame.data());

    const Json& rows = message.at("dB");
    ASSERT_EQ(rows.size(), 128u);
    ASSERT_EQ(message.at("range").size(), 128u);
    ASSERT_EQ(message.at("velocity").size(), 128u);
    // The axes are range i x rangeStep and velocity -maxVelocity + i x velocityStep, so cell 64 is
    // exactly zero.
    EXPECT_DOUBLE_EQ(message["range"][10].get<double>(), 10 * params["rangeStep"].get<double>());
    EXPECT_DOUBLE_EQ(message["velocity"][0].get<double>(), -maxVelocity);
    EXPECT_EQ(message["velocity"][64].get<double>(), 0);
    for (const Echo& echo : ECHOES) {
        const Json& row = rows.at(static_cast<std::size_t>(echo.bin));
        ASSERT_EQ(row.size(), 128u);
        const std::int64_t cell = strongest_doppler_bin(row);
        const double expected = aliased(echo.velocity, maxVelocity);
        // For 3 m/s: 3 / 0.137 rounds to 22, and 22 + 64 gives cell 86. The folded -5.512 m/s
        // gives -40 + 64 = 24.
        EXPECT_EQ(cell, std::lround(expected / velocityStep) + 64) << echo.velocity;
        EXPECT_NEAR(message["velocity"][static_cast<std::size_t>(cell)].get<double>(), expected,
                    velocityStep / 2)
            << echo.velocity;
        // Four antennas' Hann-windowed loops add up coherently: 20 log10(4 x 1000 x 63.5)
        // less at most the window's loss between two bins.
        EXPECT_NEAR(row[static_cast<std::size_t>(cell)].get<double>(), 108.1, 1.6);
    }
    // Rows without an echo must read exactly 0. This includes the decoy bin, which catches chirps
    // leaking into the map.
    for (std::size_t bin = 0; bin < rows.size(); ++bin) {
        if (std::any_of(ECHOES.begin(), ECHOES.end(),
                        [&](const Echo& e) { return e.bin == static_cast<std::int64_t>(bin); }))
            continue;
        for (const Json& level : rows[bin]) ASSERT_EQ(level.get<double>(), 0) << bin;
    }
    // Every level must be a whole number of tenths of a dB.
    for (const Json& row : rows) {
        for (const Json& level : row) {
            const double tenths = level.get<double>() * 10;
            ASSERT_NEAR(tenths, std::round(tenths), 1e-6);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RangeDoppler, RangeDopplerCells,
                         testing::Values("compressionCfg -1 1 0 0.5 8",
                                         "compressionCfg -1 1 1 0.5 8"),
                         [](const testing::TestParamInfo<const char*>& c) {
                             // Index 0 is the "-1 1 0 ..." line and index 1 is the "-1 1 1 ..."
                             // line.
                             return c.index == 0 ? std::string("interleaved")
                                                 : std::string("antennaMajor");
                         });

// The first profile has 768 chirps a frame. Six chirps x 64 loops covers only 384 of them, and
// zero chirps a loop covers none, so both patterns are refused.
TEST(RangeDopplerMapSetup, RefusesAPatternThatDoesNotFillTheFrame) {
    const ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    EXPECT_THROW(RangeDopplerMap(params, ChirpPattern{6, 64}), std::invalid_argument);
    EXPECT_THROW(RangeDopplerMap(params, ChirpPattern{0, 128}), std::invalid_argument);
}

TEST(RangeDopplerMapSetup, ThePatternComesFromTheLastFrameLine) {
    // The appended frameCfg asks for chirps 2 to 3, which is 2 a loop, over 64 loops. Text with no
    // frameCfg line throws runtime_error.
    const std::string config = test_profiles::SHORT_CONFIG + "frameCfg 2 3 64 0 256 50 1 0\n";
    const ChirpPattern pattern = frameChirpPattern(config);
    EXPECT_EQ(pattern.chirpsPerLoop, 2);
    EXPECT_EQ(pattern.loops, 64);
    EXPECT_THROW(frameChirpPattern("channelCfg 15 15 0 0 0\n"), std::runtime_error);
}

// The parser's path: the frame is encoded by the board's codec, collected as the packet reader
// would, and decompressed by the library built beside the tests.
class RangeDopplerMessage : public testing::Test {
  protected:
    void SetUp() override {
        // The routine is registered before any decompression. Member initializers have already
        // run, so `params` and `pattern` are ready here.
        register_zenda_routine(test_zenda_routine());
        const auto frame = synthetic_frame(params, pattern, ECHOES, DECOY_BIN);
        // Built from the same numbers the first profile parses to, so the encoded words match what
        // the parser expects for that profile.
        const dcmpCfg cfg{0, 4, 8, 128, 768, 0.5F};
        const auto geometry = zenda::geometry_of(cfg);
        ASSERT_TRUE(geometry);
        words.resize(static_cast<std::size_t>(geometry->words_total()));
        zenda::encode(*geometry, frame.data(), words.data());
    }

    // Overwrites the shared stream state's chirp list with the first `collected_words` words, so
    // each call starts from its own input. The outbox is attached before decompression so that
    // messages for frame 7 are collected and drained.
    std::vector<Json> decompress(bool whole_frame, bool map, std::size_t collected_words) {
        stream_state().compChirpList.assign(words.begin(), words.begin() + collected_words);
        eth_parser parser(nullptr, params, false, false, false, whole_frame);
        if (map) parser.enable_range_doppler(pattern);
        SafeQueue<Json> outbox;
        parser.set_outbox(&outbox);
        parser.decompression(whole_frame, params, 7);
        return drain(outbox);
    }

    const ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    const ChirpPattern pattern = frameChirpPattern(test_profiles::FIRST_PROFILE);
    std::vector<std::uint32_t> words;
};

// The map must not change the range-profile message; it only appends a second message with keys
// frameNum and rangeDoppler, in that order.
TEST_F(RangeDopplerMessage, FollowsTheUnchangedRangeProfile) {
    const auto plain = decompress(true, false, words.size());
    const auto with_map = decompress(true, true, words.size());
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(with_map.size(), 2u);
    EXPECT_EQ(with_map[0].dump(), plain[0].dump());

    const Json& second = with_map[1];
    ASSERT_EQ(second.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& item : second[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"frameNum", "rangeDoppler"}));
    EXPECT_EQ(second[0]["frameNum"], 7);
    const Json& rows = second[0]["rangeDoppler"]["dB"];
    // Cell 86 is the 3 m/s echo traced above, and cell 64 is zero velocity.
    EXPECT_EQ(strongest_doppler_bin(rows[20]), 86);  // 3 m/s
    EXPECT_EQ(strongest_doppler_bin(rows[70]), 64);  // standing still
}

TEST_F(RangeDopplerMessage, NoMapForAFrameWithMissingChirps) {
    testing::internal::CaptureStdout();
    // Dropping the last word leaves the frame short. The range profile still goes out, but the map
    // is skipped with a console note.
    const auto messages = decompress(true, true, words.size() - 1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0][0].contains("RX1"));
    EXPECT_NE(out.find("lacks chirps"), std::string::npos) << out;
}

TEST_F(RangeDopplerMessage, SingleChirpModeHasNoMap) {
    testing::internal::CaptureStdout();
    // The last flag false selects single-chirp mode. Enabling the map there is refused with a
    // printed notice, and decompression then yields one message.
    eth_parser parser(nullptr, params, false, false, false, false);
    parser.enable_range_doppler(pattern);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(parser.range_doppler_enabled());
    EXPECT_NE(out.find("Range-Doppler map off"), std::string::npos) << out;
    EXPECT_EQ(decompress(false, true, words.size()).size(), 1u);
}

// The virtual board's moving targets, through its capture files and the whole parser path:
// each shows at the velocity it moves with, one away from the board and one towards it.
TEST(RangeDopplerVirtualBoard, MovingTargetsShowAtTheirVelocity) {
    register_zenda_routine(test_zenda_routine());
    // Resets the shared stream state that earlier tests may have left set, so sequence and frame
    // checks start fresh.
    StreamState& st = stream_state();
    st.seqNum = -1;
    st.badFrameNum = -1;
    st.compChirpList.clear();
    const ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    const ChirpPattern pattern = frameChirpPattern(test_profiles::FIRST_PROFILE);
    StreamOptions options;
    options.targets = {{40, 3000, 4.0, 120}, {150, 3000, 6.0, 60}, {90, 3000}};
    ScratchDir dir;
    write_capture(dir.path(), params, options, 2, 150'000'000, pattern);

    SafeQueue<Json> outbox;
    eth_parser parser(nullptr, params, true, true, true, true);
    parser.enable_range_doppler(pattern);
    parser.set_outbox(&outbox);
    testing::internal::CaptureStdout();
    parser.processData((dir / "output.pcap").string(), params);
    testing::internal::GetCapturedStdout();

    const auto messages = drain(outbox);
    // Two messages per frame, profile then map, so messages[1] holds the first frame's map. The
    // 6.0 target is expected at -6.0, towards the board, and the target with no speed given stays
    // at 0.
    ASSERT_EQ(messages.size(), 4u);
    const Json& map = messages[1][0]["rangeDoppler"];
    const double step = 2 * params["maxVelocity"].get<double>() / 128;
    for (const auto& [target, velocity] :
         {std::pair{options.targets[0], 4.0}, std::pair{options.targets[1], -6.0},
          std::pair{options.targets[2], 0.0}}) {
        const auto bin = static_cast<std::size_t>(target_range_bin(params, target));
        const std::int64_t cell = strongest_doppler_bin(map["dB"][bin]);
        // A tolerance of one whole cell, not half, allows for where the target's velocity falls
        // between cells.
        EXPECT_NEAR(map["velocity"][static_cast<std::size_t>(cell)].get<double>(), velocity, step)
            << target.range_m;
    }
}

}  // namespace
