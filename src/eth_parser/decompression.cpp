#include "block_codec.hpp"
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/parse_configs.hpp"
#include "eth_parser/stream_state.hpp"
#include "eth_parser/zenda_loader.hpp"
#include "platform/console.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr int DISPLAYED_ANTENNAS = 4;

template <class Field>
std::optional<Field> fitting(const ConfigParams& params, const char* key, std::int64_t frameNum) {
    const std::int64_t value = params.at(key).get<std::int64_t>();
    if (value < 0 || value > std::numeric_limits<Field>::max()) {
        console_line("Decompression skipped: FrameNum ", frameNum, key, value,
                     "does not fit the decompression record");
        return std::nullopt;
    }
    return static_cast<Field>(value);
}

// The record for the library, or nothing when a parameter does not fit its field.
std::optional<dcmpCfg> decompression_record(const ConfigParams& params, bool whole_frame,
                                            std::int64_t frameNum) {
    const auto compMethod = fitting<std::uint8_t>(params, "compMethod", frameNum);
    const auto numRx = fitting<std::uint8_t>(params, "rxAnt", frameNum);
    const auto rangeBinsPerBlock = fitting<std::uint16_t>(params, "rangeBinsPerBlock", frameNum);
    const auto rangeBins = fitting<std::uint16_t>(params, "rangeBins", frameNum);
    const auto chirps = whole_frame ? fitting<std::uint16_t>(params, "chirpsPerFrame", frameNum)
                                    : std::optional<std::uint16_t>(1);
    const double compRatio = params.at("compRatio").get<double>();
    if (!compMethod || !numRx || !rangeBinsPerBlock || !rangeBins || !chirps) return std::nullopt;
    if (!std::isfinite(compRatio) || std::fabs(compRatio) > std::numeric_limits<float>::max()) {
        console_line("Decompression skipped: FrameNum ", frameNum, "compRatio", compRatio,
                     "does not fit the decompression record");
        return std::nullopt;
    }
    return dcmpCfg{*compMethod, *numRx,  *rangeBinsPerBlock,
                   *rangeBins,  *chirps, static_cast<float>(compRatio)};
}

// 20 log10 |s| taken as 10 log10 |s|^2: the squared magnitude of two 16-bit parts is exact in
// a double, and no square root is drawn for every sample of every frame.
double decibels(std::int16_t imaginary, std::int16_t real) {
    const double power =
        static_cast<double>(real) * real + static_cast<double>(imaginary) * imaginary;
    return power == 0 ? 0.0 : 10 * std::log10(power);
}

// One antenna's profile of chirp 0; an antenna the board does not have shows an empty list.
Json antenna_profile(const std::vector<std::int16_t>& output, const dcmpCfg& cfg, int antenna) {
    std::vector<double> profile;
    if (antenna >= cfg.numRx) return Json::array();
    profile.reserve(cfg.numRangeBinsPerChirp);
    for (std::int64_t bin = 0; bin < cfg.numRangeBinsPerChirp; ++bin) {
        const auto k = static_cast<std::size_t>(
            zenda::sample_index(cfg.compMethod, cfg.numRx, cfg.numRangeBinsPerChirp, antenna, bin));
        profile.push_back(decibels(output[2 * k], output[2 * k + 1]));
    }
    return Json(std::move(profile));
}

}  // namespace

void eth_parser::decompression(bool dcmp_whole_frame, const ConfigParams& params,
                               std::int64_t frameNum) {
    const auto cfg = decompression_record(params, dcmp_whole_frame, frameNum);
    if (!cfg) return;
    const auto geometry = zenda::geometry_of(*cfg);
    if (!geometry) {
        console_line("Decompression skipped: FrameNum ", frameNum,
                     "the parameters describe no compressed block");
        return;
    }
    // The buffers below are sized from the parameters: bounded before they are made.
    if (geometry->values_total() / 2 > MAX_FRAME_SAMPLES) {
        console_line("Decompression skipped: FrameNum ", frameNum, "the frame's",
                     geometry->values_total() / 2, "samples are more than the board can send");
        return;
    }
    // Chirp 0 is what the UI shows; a frame of no chirps has none to show.
    if (geometry->chirps == 0) {
        console_line("Decompression skipped: FrameNum ", frameNum, "the frame holds no chirps");
        return;
    }
    // The routine reads every word that the record implies; words that never arrived read as 0.
    const std::vector<std::uint32_t>& words = stream_state().compChirpList;
    std::vector<std::uint32_t> padded;
    if (static_cast<std::int64_t>(words.size()) < geometry->words_total()) {
        padded = words;
        padded.resize(static_cast<std::size_t>(geometry->words_total()), 0);
    }
    std::vector<std::int16_t> output(static_cast<std::size_t>(geometry->values_total()), 0);
    zenda_routine()(padded.empty() ? words.data() : padded.data(), output.data(), &*cfg);

    Json profile = Json::object();
    profile["frameNum"] = frameNum;
    for (int antenna = 0; antenna < DISPLAYED_ANTENNAS; ++antenna) {
        profile["RX" + std::to_string(antenna + 1)] = antenna_profile(output, *cfg, antenna);
    }
    _send_to_ui(Json::array({std::move(profile)}));
    if (dcmp_whole_frame && rangeDoppler_) {
        const auto collected = static_cast<std::int64_t>(stream_state().compChirpList.size());
        push_range_doppler(output, collected >= geometry->words_total(), frameNum);
    }
}
