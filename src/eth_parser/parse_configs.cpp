/*
 * Turns a radar configuration text into a parameter map. Lines starting with one of five command
 * names are split into positional arguments and read into named keys, then derive computes range,
 * packet, bandwidth and velocity figures from those keys. Problems such as a missing command, a
 * bad or absent argument, a zero divisor or an overflowing product are thrown with a message
 * naming the cause. frameChirpPattern reads only the frameCfg line, with the same chirp arithmetic
 * as the full parse.
 */
#include "eth_parser/parse_configs.hpp"

#include "block_codec.hpp"
#include "platform/console.hpp"
#include "platform/text_pieces.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Tokens = std::vector<std::string>;

constexpr double SPEED_OF_LIGHT = 300000000;
// Only lines starting with these commands are read, and parseConfigs requires each of them at
// least once.
const std::vector<std::string> REQUIRED_COMMANDS = {"channelCfg", "profileCfg", "frameCfg",
                                                    "compressionCfg", "procChainCfg"};

[[noreturn]] void fail(const std::string& text) {
    throw std::runtime_error("configuration analysis: " + text);
}

// One command's arguments, read by position from the start or from the end.
class Arguments {
  public:
    // tokens_ is a reference, so an Arguments must not outlive its token vector; for_each_command
    // hands it straight to the callback.
    Arguments(std::string command, const Tokens& tokens)
        : command_(std::move(command)), tokens_(tokens) {}

    std::int64_t integer(std::size_t position) const {
        const std::string token = at(position);
        const std::optional<std::int64_t> value = decimal_int64(token);
        if (!value) fail(where(position) + " is not an integer: \"" + token + "\"");
        return *value;
    }

    double real(std::size_t position) const {
        const std::string token = at(position);
        const std::optional<double> value = decimal_real(token);
        if (!value) fail(where(position) + " is not a number: \"" + token + "\"");
        return *value;
    }

    // Position counted from the last argument: 1 is the last one.
    std::size_t from_last(std::size_t count) const {
        // Example: with 14 arguments, count 5 gives position 9 and count 4 gives 10. Fewer
        // arguments than count fail instead of wrapping the unsigned subtraction.
        if (tokens_.size() < count) {
            fail("\"" + command_ + "\" has " + std::to_string(tokens_.size()) +
                 " arguments, fewer than the " + std::to_string(count) + " needed");
        }
        return tokens_.size() - count;
    }

  private:
    // White space around a token does not count: a line may end in a carriage return.
    std::string at(std::size_t position) const {
        if (position >= tokens_.size()) {
            fail("\"" + command_ + "\" has no argument at position " + std::to_string(position));
        }
        return trimmed(tokens_[position]);
    }

    std::string where(std::size_t position) const {
        return "\"" + command_ + "\" argument " + std::to_string(position);
    }

    std::string command_;
    const Tokens& tokens_;
};

// The builtin reports overflow instead of leaving it undefined, and that report becomes a
// configuration error here.
std::int64_t checked_product(std::int64_t a, std::int64_t b, const char* what) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) fail(std::string(what) + " is too large");
    return product;
}

// Callers pass the name of the input they hold responsible for a zero divisor.
double divide(double numerator, double divisor, const char* divisor_name) {
    if (divisor == 0) fail(std::string("zero divisor: ") + divisor_name + " is 0");
    return numerator / divisor;
}

std::int64_t to_integer(double value, const char* what) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        fail(std::string(what) + " is out of range");
    return static_cast<std::int64_t>(value);
}

// Counts the set bits of an antenna mask: 7 gives 3 and 15 gives 4. A negative mask counts the
// bits of its magnitude, so -5 gives 2.
std::int64_t ones(std::int64_t mask) {
    const std::uint64_t magnitude =
        mask < 0 ? 0 - static_cast<std::uint64_t>(mask) : static_cast<std::uint64_t>(mask);
    return std::popcount(magnitude);
}

// Arguments 0 and 1 are the first and last chirp indices and argument 2 is the loop count, so 0,
// 2, 64 give 3 chirps per loop and 64 loops. A span equal to the largest int64 is rejected because
// adding 1 would overflow.
ChirpPattern chirp_pattern(const Arguments& frameCfg) {
    const std::int64_t first = frameCfg.integer(0), last = frameCfg.integer(1);
    std::int64_t span = 0;
    if (__builtin_sub_overflow(last, first, &span) ||
        span == std::numeric_limits<std::int64_t>::max()) {
        fail("\"frameCfg\" chirp indices are out of range");
    }
    return {span + 1, frameCfg.integer(2)};
}

void read_command(ConfigParams& p, const std::string& command, const Arguments& a) {
    if (command == "channelCfg") {
        p["rxAnt"] = ones(a.integer(0));
        p["txAnt"] = ones(a.integer(1));
    } else if (command == "profileCfg") {
        p["startFreq"] = a.real(1);
        p["idleTime"] = a.real(2);
        p["rampEndTime"] = a.real(4);
        // Sample count and rate are counted from the end of the line, the other fields from the
        // start; with 14 arguments both ways land on positions 9 and 10.
        p["samples"] = a.integer(a.from_last(5));
        p["sampleRate"] = a.integer(a.from_last(4));
        p["slope"] = a.real(7);
        p["numAdcSamples"] = a.integer(9);
        p["digOutSampleRate"] = a.integer(10);
    } else if (command == "frameCfg") {
        const ChirpPattern pattern = chirp_pattern(a);
        // Example: 3 chirps per loop and 64 loops give 192 chirps per frame.
        p["chirpsPerFrame"] =
            checked_product(pattern.chirpsPerLoop, pattern.loops, "chirpsPerFrame");
        p["framePeriodicity"] = a.integer(5);
    } else if (command == "compressionCfg") {
        p["compMethod"] = a.integer(2);
        p["compRatio"] = a.real(3);
        p["rangeBinsPerBlock"] = a.integer(4);
    } else {
        p["procChain"] = a.integer(0);
        p["crcType"] = a.integer(4);
    }
}

// procChain 0 takes half the power of two at or above samples; otherwise the smaller of that and
// three times a power of two is halved. For 180 samples, 256 against 3 × 64 = 192 gives 96 bins;
// for 200 samples, 256 against 384 gives 128.
std::int64_t range_fft_bins(std::int64_t samples, std::int64_t procChain) {
    const std::int64_t rangeBins2x = nextPowerOf2(samples);
    if (procChain == 0) return rangeBins2x / 2;
    const std::int64_t rangeBins3x = 3 * nextPowerOf2(samples / 3);
    return rangeBins2x > rangeBins3x ? rangeBins3x / 2 : rangeBins2x / 2;
}

// Every key read here is set, because each required command was read before derive runs.
void derive(ConfigParams& p) {
    const auto i = [&p](const char* key) { return p[key].get<std::int64_t>(); };
    const auto r = [&p](const char* key) { return p[key].get<double>(); };

    const std::int64_t rangeBins = range_fft_bins(i("samples"), i("procChain"));
    p["rangeBins"] = rangeBins;
    // The zero divisor is blamed on slope when slope is 0 and otherwise on rangeBins. Zero samples
    // give 0 range bins and fail here.
    const double rangeStep =
        divide(SPEED_OF_LIGHT * static_cast<double>(i("sampleRate")) * 1000,
               2 * r("slope") * 1000000000000 * static_cast<double>(rangeBins) * 2,
               r("slope") == 0 ? "slope" : "rangeBins");
    p["rangeStep"] = rangeStep;
    p["maxRange"] = rangeStep * static_cast<double>(rangeBins);

    const std::int64_t rxAnt = i("rxAnt");
    // With compMethod 1 a block holds rangeBinsPerBlock samples, otherwise that times rxAnt.
    // Example: 4 antennas and 8 bins give 32 samples, which is 128 input bytes at 4 bytes each.
    const std::int64_t samplesPerBlock =
        i("compMethod") == 1 ? i("rangeBinsPerBlock")
                             : checked_product(rxAnt, i("rangeBinsPerBlock"), "samplesPerBlock");
    const std::int64_t inputBytesPerBlock =
        checked_product(4, samplesPerBlock, "inputBytesPerBlock");
    // Sized by the codec itself, so that the board's blocks and the library's agree.
    const std::int64_t outputBytesPerBlock =
        zenda::output_bytes_per_block(inputBytesPerBlock, r("compRatio"));
    // -1 is the codec's answer for a ratio it cannot size.
    if (outputBytesPerBlock == -1) fail("compRatio " + p["compRatio"].dump() + " is out of range");
    p["achievedDcmpratio"] = divide(static_cast<double>(outputBytesPerBlock),
                                    static_cast<double>(inputBytesPerBlock), "inputBytesPerBlock");
    // Example: 128 range bins × 4 antennas over 32 samples per block is 16 blocks per chirp. The
    // quotient stays a double and may be fractional.
    const double numBlocksPerChirp =
        divide(static_cast<double>(checked_product(rangeBins, rxAnt, "rangeBins x rxAnt")),
               static_cast<double>(samplesPerBlock), "inputBytesPerBlock");

    const std::int64_t frameSamples =
        checked_product(checked_product(rangeBins, rxAnt, "rangeBins x rxAnt"), i("chirpsPerFrame"),
                        "samples per frame");
    if (frameSamples > MAX_FRAME_SAMPLES) {
        fail("a frame of " + std::to_string(frameSamples) +
             " samples (range bins x receive antennas x chirps) is more than the board can "
             "send, at most " +
             std::to_string(MAX_FRAME_SAMPLES));
    }

    // 24 equals the 16 header bytes plus the 8 trailer bytes that packet_checks counts around each
    // payload.
    const std::int64_t maxPayloadSize = QDX_DEMO_MAX_PAYLOAD_SIZE - 24;
    // Truncation gives whole blocks per payload; an output block larger than the payload gives 0,
    // which the next division reports.
    const std::int64_t numBlocksPerPayload =
        to_integer(divide(static_cast<double>(maxPayloadSize),
                          static_cast<double>(outputBytesPerBlock), "outputBytesPerBlock"),
                   "numBlocksPerPayload");
    // Example: 16 blocks per chirp with 10 blocks per payload need ceil(1.6) = 2 packets per
    // chirp, so 192 chirps give 384 packets per frame.
    const std::int64_t pktsPerChirp = to_integer(
        std::ceil(divide(numBlocksPerChirp, static_cast<double>(numBlocksPerPayload),
                         "numBlocksPerPayload (a compressed block is larger than 1512 bytes)")),
        "pktsPerChirp");
    p["pktsPerChirp"] = pktsPerChirp;
    p["pktsPerFrame"] = checked_product(pktsPerChirp, i("chirpsPerFrame"), "pktsPerFrame");
    // Example: 64-byte output blocks × 16 blocks over 2 packets give a 512-byte packet payload;
    // any fraction is truncated.
    p["pktLen"] = to_integer(divide(static_cast<double>(outputBytesPerBlock) * numBlocksPerChirp,
                                    static_cast<double>(pktsPerChirp), "pktsPerChirp"),
                             "pktLen");

    const double bandwidth =
        divide(r("slope") * 1000000000000 * static_cast<double>(i("numAdcSamples")),
               static_cast<double>(i("digOutSampleRate")) * 1000, "digOutSampleRate");
    p["bandwidth"] = bandwidth;
    p["rangeResolutionMeters"] = divide(SPEED_OF_LIGHT, 2 * bandwidth, "bandwidth");
    const double chirpTime = r("idleTime") + r("rampEndTime");
    // The zero divisor is blamed on startFreq first, then on the chirp time, and otherwise on
    // txAnt.
    const char* zero = r("startFreq") == 0 ? "startFreq"
                       : chirpTime == 0    ? "idleTime + rampEndTime"
                                           : "txAnt";
    p["maxVelocity"] = divide(
        SPEED_OF_LIGHT,
        4 * r("startFreq") * 1000000000 * chirpTime * 0.000001 * static_cast<double>(i("txAnt")),
        zero);
}

// Calls `read` with every line of the commands that the analysis reads, in text order.
template <class Read>
void for_each_command(const std::string& config, Read read) {
    // Splitting at single spaces keeps empty tokens, so argument positions stay those of the text.
    for (const std::string& line : split(config, '\n')) {
        const Tokens tokens = split(line, ' ');
        const std::string command = trimmed(tokens.front());
        // A line whose raw first token is empty, such as a blank or indented line, is skipped, as
        // is any trimmed command not in the list.
        if (tokens.front().empty() || std::find(REQUIRED_COMMANDS.begin(), REQUIRED_COMMANDS.end(),
                                                command) == REQUIRED_COMMANDS.end()) {
            continue;
        }
        // The arguments exclude the command, so position 0 is the first value after it.
        const Tokens arguments(tokens.begin() + 1, tokens.end());
        read(command, Arguments(command, arguments));
    }
}

}  // namespace

// Zero and exact powers of two come back unchanged; 0 does because 0 & (0 - 1) is 0. Otherwise 1
// is shifted by the bit width, so 200, of width 8, gives 256. Widths above 62 are refused because
// 1 << 63 overflows int64.
std::int64_t nextPowerOf2(std::int64_t n) {
    if (n < 0) throw std::invalid_argument("nextPowerOf2: negative argument " + std::to_string(n));
    const auto u = static_cast<std::uint64_t>(n);
    if ((u & (u - 1)) == 0) return n;
    if (std::bit_width(u) > 62) throw std::invalid_argument("nextPowerOf2: argument too large");
    return std::int64_t{1} << std::bit_width(u);
}

ConfigParams parseConfigs(const std::string& config) {
    ConfigParams params = ConfigParams::object();
    std::vector<std::string> seen;
    // A repeated command overwrites the keys of an earlier one, so the last line of each command
    // wins.
    for_each_command(config, [&](const std::string& command, const Arguments& arguments) {
        read_command(params, command, arguments);
        seen.push_back(command);
    });
    for (const auto& command : REQUIRED_COMMANDS) {
        if (std::find(seen.begin(), seen.end(), command) == seen.end()) {
            fail("no \"" + command + "\" line");
        }
    }
    // Checked before derive, so a negative count fails with this message rather than inside
    // nextPowerOf2.
    if (params["samples"].get<std::int64_t>() < 0) fail("\"profileCfg\" sample count is negative");
    derive(params);
    console_line("configParams:", params.dump());
    return params;
}

// Reads only frameCfg lines, with the last one winning; the other required commands are neither
// needed nor checked.
ChirpPattern frameChirpPattern(const std::string& config) {
    std::optional<ChirpPattern> pattern;
    for_each_command(config, [&](const std::string& command, const Arguments& arguments) {
        if (command == "frameCfg") pattern = chirp_pattern(arguments);
    });
    if (!pattern) fail("no \"frameCfg\" line");
    return *pattern;
}
