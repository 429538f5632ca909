/*
 * Exercises eth_parser::decompression, which builds a dcmpCfg record from parsed configuration
 * parameters, runs the registered decompression routine and pushes one message per frame holding
 * frameNum and a decibel profile per receive antenna. Most tests register FakeRoutine in place of
 * the library so they can read the record it was given and choose the samples it returns; TearDown
 * puts test_zenda_routine() back. Frames whose parameters cannot fit the record or a frame are
 * skipped with a printed reason and no call. EndToEnd writes a capture file and runs processData
 * on it with the library routine, checking the peaks at the targets' range bins.
 */
#include "block_codec.hpp"
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"
#include "eth_parser/zenda_loader.hpp"
#include "support/capture_stream.hpp"
#include "support/profile_peaks.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"
#include "support/zenda_library.hpp"
#include "websocket_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace {

// Replaces everything from the command name to the end of its line, on every line that matches, so
// a profile's line can be swapped for a test's own; the command text is read as a regex pattern.
std::string with_line(std::string config, const std::string& command, const std::string& line) {
    return std::regex_replace(config, std::regex(command + "[^\n]*"), line);
}

// Stands in for the library: remembers the record and writes, for chirp 0, sample k as
// imaginary 0 and real k + 1 (or the values a test chose), and a huge value for later chirps.
struct FakeRoutine {
    // Static inline members, because run is handed over as a plain function pointer and the tests
    // read calls, record and first_samples after it returns.
    static inline int calls = 0;
    static inline dcmpCfg record{};
    static inline std::vector<std::pair<std::int16_t, std::int16_t>> first_samples;

    static int run(const std::uint32_t*, std::int16_t* output, const dcmpCfg* cfg) {
        ++calls;
        record = *cfg;
        const std::int64_t per_chirp = std::int64_t{cfg->numRangeBinsPerChirp} * cfg->numRx;
        // Writes range bins times antennas times chirps sample pairs; first_samples overrides the
        // leading ones, and every later chirp's second value is 30000, so a profile taken from the
        // wrong chirp stands out.
        for (std::int64_t k = 0; k < per_chirp * cfg->numChirpsPerFrame; ++k) {
            const bool chirp0 = k < per_chirp;
            const auto index = static_cast<std::size_t>(k);
            output[2 * k] = index < first_samples.size() ? first_samples[index].first : 0;
            output[2 * k + 1] = !chirp0                        ? std::int16_t{30000}
                                : index < first_samples.size() ? first_samples[index].second
                                                               : static_cast<std::int16_t>(k + 1);
        }
        return 0;
    }
};

class Decompression : public testing::Test {
  protected:
    void SetUp() override {
        FakeRoutine::calls = 0;
        FakeRoutine::first_samples.clear();
        register_zenda_routine(&FakeRoutine::run);
        // Gives the parser ten collected words, which FakeRoutine does not read.
        stream_state().compChirpList.assign(10, 0);
    }
    void TearDown() override { register_zenda_routine(test_zenda_routine()); }

    // Runs one frame with no push server and returns the first message from the outbox, or a null
    // Json when none came; frame 9 is the default frame number.
    Json decompress(const std::string& config, bool whole_frame, std::int64_t frame = 9) {
        const ConfigParams params = parseConfigs(config);
        eth_parser parser(nullptr, params);
        parser.set_outbox(&outbox);
        parser.decompression(whole_frame, params, frame);
        auto messages = drain(outbox);
        return messages.empty() ? Json() : messages.front();
    }

    SafeQueue<Json> outbox;
};

}  // namespace

TEST_F(Decompression, SingleChirpModeAsksForOneChirp) {
    const Json message = decompress(test_profiles::FIRST_PROFILE, false);
    const dcmpCfg r = FakeRoutine::record;
    EXPECT_EQ(r.compMethod, 0);
    EXPECT_EQ(r.numRx, 4);
    EXPECT_EQ(r.rangeBinsPerBlock, 8);
    EXPECT_EQ(r.numRangeBinsPerChirp, 128);
    EXPECT_EQ(r.numChirpsPerFrame, 1);
    // 0.5 compares exactly because it is representable in float.
    EXPECT_EQ(r.compRatio, 0.5f);
    ASSERT_EQ(message.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& item : message[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"frameNum", "RX1", "RX2", "RX3", "RX4"}));
    EXPECT_EQ(message[0]["frameNum"], 9);
}

struct OrderCase {
    const char* name;
    const char* compression;
    bool whole_frame;
    int antenna_major;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name;
}

class DecompressionOrder : public Decompression, public testing::WithParamInterface<OrderCase> {};

TEST_P(DecompressionOrder, ShowsChirpZeroOfEachAntennaInTheMethodsOrder) {
    const OrderCase c = GetParam();
    const Json message = decompress(
        with_line(test_profiles::SECOND_PROFILE, "compressionCfg", c.compression), c.whole_frame);
    // Whole-frame mode asks for all 768 chirps of SECOND_PROFILE, single-chirp mode for one.
    EXPECT_EQ(FakeRoutine::record.numChirpsPerFrame, c.whole_frame ? 768 : 1);
    for (int antenna = 0; antenna < 4; ++antenna) {
        const Json& profile = message[0]["RX" + std::to_string(antenna + 1)];
        ASSERT_EQ(profile.size(), 384u);
        for (int bin : {0, 1, 200, 383}) {
            // FakeRoutine gives sample k a real value k + 1 and imaginary 0, so its magnitude is k
            // + 1. Interleaved order puts the four antennas side by side for each bin,
            // antenna-major puts all 384 bins of one antenna together: antenna 2, bin 200 reads k
            // = 802 interleaved and k = 968 antenna-major.
            const int k = c.antenna_major ? antenna * 384 + bin : bin * 4 + antenna;
            EXPECT_NEAR(profile[static_cast<std::size_t>(bin)].get<double>(),
                        20 * std::log10(k + 1), 1e-9)
                << antenna << " " << bin;
        }
    }
}

// Method 2 is expected in antenna-major order, the same as method 1.
INSTANTIATE_TEST_SUITE_P(
    Decompression, DecompressionOrder,
    testing::Values(OrderCase{"interleaved", "compressionCfg -1 1 0 0.5 8", false, 0},
                    OrderCase{"antennaMajor", "compressionCfg -1 1 1 0.5 8", false, 1},
                    OrderCase{"otherMethod", "compressionCfg -1 1 2 0.5 8", false, 1},
                    OrderCase{"wholeFrameInterleaved", "compressionCfg -1 1 0 0.5 8", true, 0},
                    OrderCase{"wholeFrameAntennaMajor", "compressionCfg -1 1 1 0.5 8", true, 1}),
    [](const testing::TestParamInfo<OrderCase>& c) { return std::string(c.param.name); });

TEST_F(Decompression, MagnitudesInDecibelsWithSilenceAsZero) {
    // Pairs are (imaginary, real): (4, 3) has magnitude 5, 20·log10(5) ≈ 13.979 dB; (0, -100)
    // gives 40 dB; (0, 0) gives 0 rather than minus infinity. In antenna-major order these land in
    // RX1's bins 0 to 2.
    FakeRoutine::first_samples = {{4, 3}, {0, -100}, {0, 0}};
    const Json message = decompress(
        with_line(test_profiles::FIRST_PROFILE, "compressionCfg", "compressionCfg -1 1 1 0.5 8"),
        false);
    const Json& rx1 = message[0]["RX1"];
    EXPECT_NEAR(rx1[0].get<double>(), 13.979, 1e-3);
    EXPECT_NEAR(rx1[1].get<double>(), 40, 1e-9);
    EXPECT_EQ(rx1[2].get<double>(), 0);
}

TEST_F(Decompression, MissingAntennasShowEmptyListsAndExtraOnesAreLeftOut) {
    // Mask 3 enables two antennas, so RX3 and RX4 stay empty lists; mask 255 asks for eight, of
    // which only RX1 to RX4 appear beside frameNum.
    Json message = decompress(
        with_line(test_profiles::FIRST_PROFILE, "channelCfg", "channelCfg 3 15 0 0 0"), false);
    EXPECT_EQ(message[0]["RX2"].size(), 128u);
    EXPECT_TRUE(message[0]["RX3"].empty());
    EXPECT_TRUE(message[0]["RX4"].empty());

    message = decompress(
        with_line(test_profiles::FIRST_PROFILE, "channelCfg", "channelCfg 255 15 0 0 0"), false);
    EXPECT_EQ(FakeRoutine::record.numRx, 8);
    EXPECT_EQ(message[0].size(), 5u);
    EXPECT_EQ(message[0]["RX4"].size(), 128u);
}

TEST_F(Decompression, ParameterTooWideForTheRecordSkipsTheFrame) {
    ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    // 70000 is above 65535, the largest value the 16-bit numChirpsPerFrame field holds, so the
    // frame is dropped before the routine runs.
    params["chirpsPerFrame"] = 70000;
    eth_parser parser(nullptr, params);
    parser.set_outbox(&outbox);
    testing::internal::CaptureStdout();
    parser.decompression(true, params, 4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(drain(outbox).empty());
    EXPECT_EQ(FakeRoutine::calls, 0);
    EXPECT_NE(out.find("chirpsPerFrame 70000 does not fit"), std::string::npos) << out;
}

// A parameter map that fits every field of the record may still ask for more than any frame
// holds; nothing is allocated for it.
TEST_F(Decompression, FrameLargerThanTheBoardSendsIsSkipped) {
    ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    // Both fields fit at 65535, but together they ask for more than any frame holds; the check
    // comes before any buffer is sized.
    params["chirpsPerFrame"] = 65535;
    params["rangeBins"] = 65535;
    eth_parser parser(nullptr, params);
    parser.set_outbox(&outbox);
    testing::internal::CaptureStdout();
    parser.decompression(true, params, 4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(drain(outbox).empty());
    EXPECT_EQ(FakeRoutine::calls, 0);
    EXPECT_NE(out.find("more than the board can send"), std::string::npos) << out;
}

TEST_F(Decompression, WholeFrameOfNoChirpsIsSkipped) {
    ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    // Zero chirps in whole-frame mode leave nothing to decode.
    params["chirpsPerFrame"] = 0;
    eth_parser parser(nullptr, params);
    parser.set_outbox(&outbox);
    testing::internal::CaptureStdout();
    parser.decompression(true, params, 4);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(drain(outbox).empty());
    EXPECT_EQ(FakeRoutine::calls, 0);
    EXPECT_NE(out.find("the frame holds no chirps"), std::string::npos) << out;
}

TEST_F(Decompression, WithoutPushServerTheLibraryStillRuns) {
    const ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    eth_parser parser(nullptr, params);
    // No outbox is set and the server is null, yet the routine still runs once.
    parser.decompression(false, params, 1);
    EXPECT_EQ(FakeRoutine::calls, 1);
}

TEST_F(Decompression, FramesGoOnThePushServersQueue) {
    const ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    // The server is only constructed, never started; the frame is read back from its send queue.
    auto server = std::make_shared<WebSocketServer>("127.0.0.1", 0);
    eth_parser parser(server, params);
    parser.decompression(false, params, 5);
    const auto message = server->data_to_send().try_get();
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)[0]["frameNum"], 5);
}

TEST_F(Decompression, TooFewCollectedWordsAreReadAsZeros) {
    register_zenda_routine(test_zenda_routine());
    // Only three words, all bits set, for a frame that needs more: the words past them are read as
    // zeros, so RX1's last bin is silence at 0 dB.
    stream_state().compChirpList.assign(3, 0xFFFFFFFF);
    const Json message = decompress(test_profiles::FIRST_PROFILE, true);
    ASSERT_EQ(message[0]["RX1"].size(), 128u);
    EXPECT_EQ(message[0]["RX1"][127], 0);
}

struct EndToEndCase {
    const char* name;
    const char* compression;
    const char* procChain;
    bool whole_frame;
};

void PrintTo(const EndToEndCase& c, std::ostream* out) {
    *out << c.name;
}

class EndToEnd : public testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEnd, ProfilesPeakAtTheTargetsRangeBins) {
    const EndToEndCase c = GetParam();
    register_zenda_routine(test_zenda_routine());
    StreamState& st = stream_state();
    // The stream state is shared and outlives each test, so it is reset before a fresh capture is
    // read.
    st.seqNum = -1;
    st.badFrameNum = -1;
    st.compChirpList.clear();
    std::string config = with_line(test_profiles::FIRST_PROFILE, "compressionCfg", c.compression);
    config = with_line(config, "procChainCfg", c.procChain);
    config = with_line(config, "frameCfg", "frameCfg 0 1 8 0 256 50 1 0");
    const ConfigParams params = parseConfigs(config);

    StreamOptions options;
    options.targets = {{20, 4000}, {100, 1000}};
    ScratchDir dir;
    // Writes a capture of three frames holding the two targets into the scratch directory as
    // output.pcap.
    write_capture(dir.path(), params, options, 3);

    SafeQueue<Json> outbox;
    eth_parser parser(nullptr, params, true, true, true, c.whole_frame);
    parser.set_outbox(&outbox);
    testing::internal::CaptureStdout();
    parser.processData((dir / "output.pcap").string(), params);
    const std::string out = testing::internal::GetCapturedStdout();
    // Neither spelling of a failure report may appear in the printed output.
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_EQ(out.find("Fail"), std::string::npos) << out;

    const auto near_bin = target_range_bin(params, options.targets[0]);
    const auto messages = drain(outbox);
    ASSERT_EQ(messages.size(), 3u);
    expect_peaks_at_targets(messages, params, options.targets);
    for (const Json& message : messages) {
        for (const char* rx : RX_CHANNELS) {
            const auto profile = message[0][rx].get<std::vector<double>>();
            ASSERT_EQ(profile.size(), 128u);
            // The nearer target's bin must show 20·log10(4000) ≈ 72.04 dB within 0.5 dB on every
            // antenna of every frame.
            EXPECT_NEAR(profile[static_cast<std::size_t>(near_bin)], 20 * std::log10(4000), 0.5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Decompression, EndToEnd,
    testing::Values(EndToEndCase{"interleavedCrc32", "compressionCfg -1 1 0 0.5 8",
                                 "procChainCfg 1 0 530 0 1", false},
                    EndToEndCase{"antennaMajorCrc16", "compressionCfg -1 1 1 0.5 8",
                                 "procChainCfg 1 0 530 0 0", false},
                    EndToEndCase{"otherMethodNoCrcWholeFrame", "compressionCfg -1 1 2 0.5 8",
                                 "procChainCfg 1 0 530 0 2", true}),
    [](const testing::TestParamInfo<EndToEndCase>& c) { return std::string(c.param.name); });
