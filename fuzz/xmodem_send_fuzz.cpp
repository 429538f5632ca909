// The XMODEM sender against a receiver that answers whatever the input says.
#include "fuzz_support.hpp"
#include "uart_morvex/xmodem.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(as_text(data, size));
    const std::uint8_t flags = input.byte();
    xmodem::SendOptions options;
    options.block_size = flags & 1 ? 128 : 1024;
    options.retry = flags >> 4;
    options.read_timeout = std::chrono::milliseconds(0);
    const std::string_view payload = input.piece(4096);
    ScriptedStream link(input.rest());
    (void)xmodem::send(link, payload, options);
    return 0;
}
