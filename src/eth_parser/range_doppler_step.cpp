/*
 * Turns on the range-Doppler map for the current configuration, then sends one map to the UI for
 * each complete frame of the right size.
 */
#include "eth_parser/eth_parser.hpp"
#include "platform/console.hpp"

#include <stdexcept>

void eth_parser::enable_range_doppler(const ChirpPattern& pattern) {
    if (!dcmpFrame) {
        console_line("Range-Doppler map off: it needs whole frames, and chirps come one by one");
        return;
    }
    try {
        rangeDoppler_ = std::make_unique<RangeDopplerMap>(configParams, pattern);
    } catch (const std::invalid_argument& e) {
        console_line("Range-Doppler map off:", e.what());
    }
}

void eth_parser::push_range_doppler(const std::vector<std::int16_t>& output, bool complete,
                                    std::int64_t frameNum) {
    // Words that never arrived decode as silence, which would draw a map of what was not seen.
    if (!complete) {
        console_line("Range-Doppler map skipped: FrameNum ", frameNum, "lacks chirps");
        return;
    }
    // Requires enable_range_doppler to have made rangeDoppler_, which is dereferenced here. A
    // frame of any other size is dropped without a message.
    if (static_cast<std::int64_t>(output.size()) != rangeDoppler_->valuesPerFrame()) return;
    Json map = Json::object();
    map["frameNum"] = frameNum;
    map["rangeDoppler"] = rangeDoppler_->message(output.data());
    _send_to_ui(Json::array({std::move(map)}));
}
