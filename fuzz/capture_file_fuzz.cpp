// Whole capture files through the follower's file step: two files in a row (a rotation) cut
// from the input, so damaged headers, records cut short and sequence gaps across files all
// come through, with packet checks and frame decompression on.
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/parse_configs.hpp"
#include "eth_parser/stream_state.hpp"
#include "fuzz_support.hpp"

namespace {

// A profile of four chirps of one packet each, so that frames complete within a small input.
ConfigParams small_profile() {
    return parseConfigs(
        "channelCfg 15 15 0 0 0\n"
        "profileCfg 0 77 7 7 20.81 0 0 8.883 0 64 30000 0 0 36\n"
        "chirpCfg 0 5 0 0 0 0 0 15\n"
        "frameCfg 0 0 4 0 64 50 1 0\n"
        "compressionCfg -1 1 0 0.5 8\n"
        "procChainCfg 1 0 530 0 1\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = (register_built_zenda_routine(), true);
    (void)prepared;
    static const ConfigParams params = small_profile();
    static SafeQueue<Json> outbox;
    FuzzInput input(as_text(data, size));
    const std::uint8_t flags = input.byte();
    const std::string_view first = input.piece(1 << 16);
    const std::string_view second = input.rest();

    stream_state() = StreamState{};
    eth_parser parser(nullptr, params, true, flags & 1, flags & 2, flags & 4);
    parser.set_outbox(&outbox);
    write_fuzz_file("output.pcap", first);
    write_fuzz_file("output.pcap1", second);
    parser.processData("output.pcap", params);
    parser.processData("output.pcap1", params);
    outbox.clear();
    return 0;
}
