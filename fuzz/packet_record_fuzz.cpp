// One captured frame through the packet checks, under every CRC type and payload length.
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(as_text(data, size));
    const std::uint8_t flags = input.byte();
    // Payload lengths a configuration can give, negative and past the frame included.
    const auto pktLength = static_cast<std::int64_t>(static_cast<std::int16_t>(
                               std::uint16_t(input.byte()) << 8 | input.byte())) *
                           4;
    const std::int64_t crctype = flags % 3;
    const std::string_view frame = input.rest();

    static eth_parser parser;
    parser.checkCRC = flags & 4;
    parser.verifyCheckSum = flags & 8;
    parser.dcmpFrame = flags & 16;
    stream_state().compChirpList.clear();
    (void)parser.parse_one_packet(
        Bytes(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()), pktLength, -1,
        crctype);
    return 0;
}
