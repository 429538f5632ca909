// The XMODEM receiver against a sender that says whatever the input says.
#include "fuzz_support.hpp"
#include "uart_morvex/xmodem.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(as_text(data, size));
    xmodem::ReceiveOptions options;
    options.crc_mode = input.byte() & 1;
    options.read_timeout = std::chrono::milliseconds(0);
    options.drain_timeout = std::chrono::milliseconds(0);
    ScriptedStream link(input.rest());
    std::string received;
    (void)xmodem::receive(link, received, options);
    return 0;
}
