/*
 * Tests for parseConfigs and nextPowerOf2. Each case edits one command line of a built-in radar
 * profile, parses the result and checks the derived values, the order and number types of the
 * keys, how tokens are read, and the text of each failure. The two helpers in the anonymous
 * namespace do the editing, so each case differs from a known-good profile in only the lines it
 * names. Failures are matched by a substring of the runtime_error text, so the wording of those
 * messages is part of what these tests fix in place.
 */
#include "eth_parser/parse_configs.hpp"
#include "support/radar_profiles.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Swaps the first line that starts with `command` for `line` and leaves later matches alone
// because of format_first_only. `command` goes into the regex as it stands, so it is matched as
// pattern text.
std::string replace_line(std::string config, const std::string& command, const std::string& line) {
    // "(^|\n)" ties the match to the start of the text or of a line, and "$1" puts the captured
    // newline back. A line such as "% frameCfg ..." is therefore not touched, because it does not
    // start with the command. "[^\n]*" runs to the newline, so the trailing "\r" of a CRLF line is
    // replaced along with the rest of the line.
    const std::regex pattern("(^|\n)" + command + "[^\n]*");
    return std::regex_replace(config, pattern, "$1" + line,
                              std::regex_constants::format_first_only);
}

// The base for every edited config is FIRST_PROFILE, so each case differs from the worked example
// by one line.
std::string with_lines(const std::string& command, const std::string& line) {
    return replace_line(test_profiles::FIRST_PROFILE, command, line);
}

}  // namespace

// 3 rounds up to 4 and 257 to 512, while exact powers stay the same and 0 maps to 0. A negative
// input throws invalid_argument instead of being rounded.
TEST(NextPowerOf2, KeepsPowersAndRoundsUpOthers) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {255, 256}, {256, 256}, {257, 512}};
    for (auto [n, expected] : cases) EXPECT_EQ(nextPowerOf2(n), expected) << n;
    EXPECT_THROW(nextPowerOf2(-1), std::invalid_argument);
}

TEST(ParseConfigs, FirstBuiltInProfileGivesTheWorkedExample) {
    const ConfigParams p = parseConfigs(test_profiles::FIRST_PROFILE);
    const std::vector<std::string> keys = {"rxAnt",
                                           "txAnt",
                                           "startFreq",
                                           "idleTime",
                                           "rampEndTime",
                                           "samples",
                                           "sampleRate",
                                           "slope",
                                           "numAdcSamples",
                                           "digOutSampleRate",
                                           "chirpsPerFrame",
                                           "framePeriodicity",
                                           "compMethod",
                                           "compRatio",
                                           "rangeBinsPerBlock",
                                           "procChain",
                                           "crcType",
                                           "rangeBins",
                                           "rangeStep",
                                           "maxRange",
                                           "achievedDcmpratio",
                                           "pktsPerChirp",
                                           "pktsPerFrame",
                                           "pktLen",
                                           "bandwidth",
                                           "rangeResolutionMeters",
                                           "maxVelocity"};
    // items() gives the keys in the order the parser stored them, so comparing against `keys`
    // fixes that order as well as the key set.
    std::vector<std::string> order;
    for (const auto& item : p.items()) order.push_back(item.key());
    EXPECT_EQ(order, keys);

    // Only these keys may be stored as reals. Each other key must come out as an integer number,
    // so an integer field computed through a double fails the check below.
    const std::set<std::string> reals = {
        "startFreq",  "idleTime", "rampEndTime",       "slope",     "compRatio",
        "rangeStep",  "maxRange", "achievedDcmpratio", "bandwidth", "rangeResolutionMeters",
        "maxVelocity"};
    for (const auto& key : keys) {
        EXPECT_EQ(p[key].is_number_float(), reals.contains(key)) << key;
        EXPECT_TRUE(p[key].is_number()) << key;
    }

    EXPECT_EQ(p["rxAnt"], 4);
    EXPECT_EQ(p["txAnt"], 4);
    EXPECT_EQ(p["samples"], 256);
    EXPECT_EQ(p["sampleRate"], 30000);
    EXPECT_EQ(p["chirpsPerFrame"], 768);
    EXPECT_EQ(p["compMethod"], 0);
    EXPECT_EQ(p["compRatio"], 0.5);
    EXPECT_EQ(p["rangeBinsPerBlock"], 8);
    EXPECT_EQ(p["procChain"], 1);
    EXPECT_EQ(p["crcType"], 1);
    EXPECT_EQ(p["rangeBins"], 128);
    EXPECT_EQ(p["achievedDcmpratio"], 0.5);
    EXPECT_EQ(p["pktsPerChirp"], 1);
    // One packet a chirp times 768 chirps gives 768 packets a frame.
    EXPECT_EQ(p["pktsPerFrame"], 768);
    EXPECT_EQ(p["pktLen"], 1024);
    EXPECT_DOUBLE_EQ(p["bandwidth"].get<double>(), 75801600);
    // rangeStep and rangeResolutionMeters are expected to carry the same value.
    EXPECT_NEAR(p["rangeStep"].get<double>(), 1.97885, 1e-5);
    EXPECT_NEAR(p["rangeResolutionMeters"].get<double>(), 1.97885, 1e-5);
    // 128 range bins times the 1.97885 m step gives the 253.29 m expected here.
    EXPECT_NEAR(p["maxRange"].get<double>(), 253.293, 1e-3);
    EXPECT_NEAR(p["maxVelocity"].get<double>(), 8.756, 1e-3);
}

// With 384 range bins the second profile needs 3 packets a chirp, while pktLen stays at 1024.
TEST(ParseConfigs, SecondBuiltInProfileGivesTheWorkedExample) {
    const ConfigParams p = parseConfigs(test_profiles::SECOND_PROFILE);
    EXPECT_EQ(p["rangeBins"], 384);
    EXPECT_EQ(p["pktsPerChirp"], 3);
    EXPECT_EQ(p["pktsPerFrame"], 2304);
    EXPECT_EQ(p["pktLen"], 1024);
    EXPECT_DOUBLE_EQ(p["bandwidth"].get<double>(), 375000000);
    EXPECT_DOUBLE_EQ(p["rangeStep"].get<double>(), 0.4);
    EXPECT_NEAR(p["maxVelocity"].get<double>(), 9.189, 1e-3);
}

struct RangeBinCase {
    int samples;
    int procChain;
    int rangeBins;
};

class RangeBins : public testing::TestWithParam<RangeBinCase> {};

// Only the tenth profileCfg argument (samples) and the first procChainCfg argument vary between
// cases. The rest of both lines is fixed.
TEST_P(RangeBins, TakeTheSmallerFftSize) {
    const auto [samples, procChain, rangeBins] = GetParam();
    std::string config = with_lines("profileCfg", "profileCfg 0 77 7 7 20.81 0 0 8.883 0 " +
                                                      std::to_string(samples) + " 30000 0 0 36");
    config = replace_line(config, "procChainCfg",
                          "procChainCfg " + std::to_string(procChain) + " 0 530 0 1");
    EXPECT_EQ(parseConfigs(config)["rangeBins"], rangeBins);
}

// 96 and 192 show that the expected bin count is not always a power of two. The last case switches
// procChain to 0 together with 768 samples.
INSTANTIATE_TEST_SUITE_P(ParseConfigs, RangeBins,
                         testing::Values(RangeBinCase{194, 1, 96}, RangeBinCase{200, 1, 128},
                                         RangeBinCase{300, 1, 192}, RangeBinCase{768, 0, 512}));

// With 14 arguments, samples and sampleRate are the fifth and fourth from the end (256 and 30000).
// With 15 arguments those positions hold 30000 and 20000, while the tenth and eleventh from the
// start still give 256 and 30000.
TEST(ParseConfigs, ReadsPositionsFromTheEndAndIgnoresNoise) {
    // 15 arguments: samples and sampleRate move, numAdcSamples and digOutSampleRate stay.
    // One chirp a frame keeps 30000 samples within what a frame may hold.
    ConfigParams p = parseConfigs(replace_line(
        with_lines("profileCfg", "profileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 20000 0 0 36"),
        "frameCfg", "frameCfg 0 0 1 0 256 50 1 0"));
    EXPECT_EQ(p["samples"], 30000);
    EXPECT_EQ(p["sampleRate"], 20000);
    EXPECT_EQ(p["numAdcSamples"], 256);
    EXPECT_EQ(p["digOutSampleRate"], 30000);

    // The receive mask 5 is binary 101, with two set bits, so rxAnt is 2.
    p = parseConfigs(with_lines("channelCfg", "channelCfg 5 15 0 0 0"));
    EXPECT_EQ(p["rxAnt"], 2);

    // Adds CRLF endings, a "%" comment, an indented frameCfg and an unknown command. The indented
    // line would give one chirp a frame if it were read, so an identical dump shows that all four
    // are skipped.
    std::string noisy = test_profiles::FIRST_PROFILE;
    noisy = std::regex_replace(noisy, std::regex("\n"), "\r\n");
    noisy += "% frameCfg 0 0 1 0 256 50 1 0\n  frameCfg 0 0 1 0 256 50 1 0\nguiMonitor 0 0 0 0\n";
    EXPECT_EQ(parseConfigs(noisy).dump(), parseConfigs(test_profiles::FIRST_PROFILE).dump());
}

// Real tokens may carry one leading sign, omit digits on one side of the point, use e or E
// exponents and end in a tab.
TEST(ParseConfigs, NumbersTakeOneOptionalSign) {
    const std::vector<std::pair<std::string, double>> ratios = {
        {"+0.5", 0.5}, {".5", 0.5}, {"5.", 5.0}, {"5e-1", 0.5}, {"+5E-1", 0.5}, {"0.5\t", 0.5}};
    for (const auto& [token, ratio] : ratios) {
        const ConfigParams p =
            parseConfigs(with_lines("compressionCfg", "compressionCfg -1 1 0 " + token + " 1"));
        EXPECT_EQ(p["compRatio"], ratio) << token;
    }
    // A negative mask counts the bits of its magnitude.
    for (const char* mask : {"+15", "-15", "15\r", "0015"}) {
        const ConfigParams p =
            parseConfigs(with_lines("channelCfg", std::string("channelCfg 15 ") + mask));
        EXPECT_EQ(p["txAnt"], 4) << mask;
    }
}

// The appended frameCfg asks for chirps 0 to 1 in 16 loops, which is 2 x 16 = 32 chirps. It
// overrides the profile's frameCfg line.
TEST(ParseConfigs, LaterCommandReplacesEarlierButKeepsKeyOrder) {
    const ConfigParams p =
        parseConfigs(test_profiles::FIRST_PROFILE + "\nframeCfg 0 1 16 0 256 20 1 0\n");
    EXPECT_EQ(p["chirpsPerFrame"], 32);
    EXPECT_EQ(p["framePeriodicity"], 20);
    EXPECT_EQ(p["pktsPerFrame"], 32);
    // chirpsPerFrame keeps its first slot, index 10 in `keys`, rather than moving to the end when
    // a later line sets it again.
    EXPECT_EQ(std::distance(p.begin(), p.find("chirpsPerFrame")), 10);
}

// `name` becomes the test name through the generator below, and `message` only needs to appear
// somewhere inside the error text.
struct FailureCase {
    std::string name;
    std::string config;
    std::string message;
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ParseConfigsFails : public testing::TestWithParam<FailureCase> {};

TEST_P(ParseConfigsFails, WithAClearText) {
    try {
        parseConfigs(GetParam().config);
        // Reached only if parseConfigs returned normally. An exception that is not a runtime_error
        // escapes the catch and is reported by googletest as an error.
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << error.what();
    }
}

// Names come from FailureCase::name, so each must be unique and usable as a test name. In
// profileCfg, position 2 feeds startFreq, positions 3 and 5 give idleTime and rampEndTime, and
// position 8 gives slope. In frameLargerThanTheBoardSends, chirps 0 to 5 over 2000 loops make
// 12000 chirps, and 128 bins x 4 antennas x 12000 chirps gives the 6144000 in the message. In
// oneSample, a single sample leaves rangeBins at 0, so rangeBins becomes the failing divisor.
INSTANTIATE_TEST_SUITE_P(
    ParseConfigs, ParseConfigsFails,
    testing::Values(
        FailureCase{"empty", "", "no \"channelCfg\" line"},
        FailureCase{"noProcChain", with_lines("procChainCfg", "% none"),
                    "no \"procChainCfg\" line"},
        FailureCase{"realAtIntegerPosition", with_lines("channelCfg", "channelCfg 15 0.5 0 0 0"),
                    "is not an integer: \"0.5\""},
        FailureCase{"notANumber", with_lines("compressionCfg", "compressionCfg -1 1 0 half 8"),
                    "is not a number: \"half\""},
        FailureCase{"infIsNoNumber", with_lines("compressionCfg", "compressionCfg -1 1 0 inf 8"),
                    "is not a number"},
        FailureCase{"plusMinusInteger", with_lines("channelCfg", "channelCfg +-15 15 0 0 0"),
                    "is not an integer: \"+-15\""},
        FailureCase{"minusPlusInteger", with_lines("channelCfg", "channelCfg 15 -+15 0 0 0"),
                    "is not an integer: \"-+15\""},
        FailureCase{"signAloneInteger", with_lines("channelCfg", "channelCfg + 15 0 0 0"),
                    "is not an integer: \"+\""},
        FailureCase{"plusMinusReal", with_lines("compressionCfg", "compressionCfg -1 1 0 +-0.5 8"),
                    "is not a number: \"+-0.5\""},
        FailureCase{"minusPlusReal", with_lines("compressionCfg", "compressionCfg -1 1 0 -+0.5 8"),
                    "is not a number: \"-+0.5\""},
        FailureCase{"twoSignedExponent",
                    with_lines("compressionCfg", "compressionCfg -1 1 0 5e+-1 8"),
                    "is not a number: \"5e+-1\""},
        FailureCase{"hexReal", with_lines("compressionCfg", "compressionCfg -1 1 0 0x1p-1 8"),
                    "is not a number: \"0x1p-1\""},
        FailureCase{"tooFewArguments", with_lines("procChainCfg", "procChainCfg 1 0 530"),
                    "no argument at position 4"},
        FailureCase{"noReceiveAntenna", with_lines("channelCfg", "channelCfg 0 15 0 0 0"),
                    "zero divisor"},
        FailureCase{"noTransmitAntenna", with_lines("channelCfg", "channelCfg 15 0 0 0 0"),
                    "zero divisor: txAnt"},
        FailureCase{"zeroSlope",
                    with_lines("profileCfg", "profileCfg 0 77 7 7 20.81 0 0 0 0 256 30000 0 0 36"),
                    "zero divisor: slope"},
        FailureCase{
            "oneSample",
            with_lines("profileCfg", "profileCfg 0 77 7 7 20.81 0 0 8.883 0 1 30000 0 0 36"),
            "zero divisor: rangeBins"},
        FailureCase{"zeroDigOutRate",
                    with_lines("profileCfg", "profileCfg 0 77 7 7 20.81 0 0 8.883 0 256 0 0 0 36"),
                    "zero divisor"},
        FailureCase{
            "zeroStartFreq",
            with_lines("profileCfg", "profileCfg 0 0 7 7 20.81 0 0 8.883 0 256 30000 0 0 36"),
            "zero divisor: startFreq"},
        FailureCase{"zeroChirpTime",
                    with_lines("profileCfg", "profileCfg 0 77 0 7 0 0 0 8.883 0 256 30000 0 0 36"),
                    "zero divisor: idleTime + rampEndTime"},
        FailureCase{"zeroBlock", with_lines("compressionCfg", "compressionCfg -1 1 0 0.5 0"),
                    "zero divisor: inputBytesPerBlock"},
        FailureCase{"zeroRatio", with_lines("compressionCfg", "compressionCfg -1 1 0 0 8"),
                    "zero divisor: outputBytesPerBlock"},
        FailureCase{"blockTooLarge", with_lines("compressionCfg", "compressionCfg -1 1 0 12 8"),
                    "larger than 1512 bytes"},
        FailureCase{"frameLargerThanTheBoardSends",
                    with_lines("frameCfg", "frameCfg 0 5 2000 0 256 50 1 0"),
                    "a frame of 6144000 samples (range bins x receive antennas x chirps) is more "
                    "than the board can send, at most 4194304"},
        FailureCase{"noAntennaSingleBlocks",
                    replace_line(with_lines("channelCfg", "channelCfg 0 15 0 0 0"),
                                 "compressionCfg", "compressionCfg -1 1 1 0.5 8"),
                    "zero divisor: pktsPerChirp"}),
    [](const testing::TestParamInfo<FailureCase>& c) { return c.param.name; });
