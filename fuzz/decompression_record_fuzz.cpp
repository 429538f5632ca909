// The decompression record made from any parameter map, and the library's routine run on it
// with whatever chirp words arrived.
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"
#include "fuzz_support.hpp"

#include <cmath>
#include <cstring>

namespace {

std::int64_t parameter(FuzzInput& input) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = word << 8 | input.byte();
    // Mostly small values, where blocks are valid; then values about the 16-bit fields' ends;
    // then any 32-bit value, negative ones included.
    if (word & 0x80000000u) return static_cast<std::int32_t>(word);
    if (word & 0x40000000u) return word & 0x1FFFF;
    return word % 2100;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = (register_built_zenda_routine(), true);
    (void)prepared;
    static SafeQueue<Json> outbox;
    FuzzInput input(as_text(data, size));
    const bool whole_frame = input.byte() & 1;
    ConfigParams params = ConfigParams::object();
    for (const char* key :
         {"compMethod", "rxAnt", "rangeBinsPerBlock", "rangeBins", "chirpsPerFrame"})
        params[key] = parameter(input);
    float ratio = 0.5f;
    const std::string_view ratio_bytes = input.piece(sizeof ratio);
    if (ratio_bytes.size() == sizeof ratio) std::memcpy(&ratio, ratio_bytes.data(), sizeof ratio);
    // The configuration analysis refuses a compressed block larger than a packet's payload, so
    // no parameter map carries a ratio past 1.
    if (std::fabs(ratio) > 1) return 0;
    params["compRatio"] = double(ratio);

    const std::string_view words = input.rest();
    auto& list = stream_state().compChirpList;
    list.assign(words.size() / 4, 0);
    if (!list.empty()) std::memcpy(list.data(), words.data(), list.size() * 4);

    eth_parser parser;
    parser.set_outbox(&outbox);
    parser.decompression(whole_frame, params, 1);
    outbox.clear();
    return 0;
}
