// The board's replies as the core reads them: the version report, and the bytes of any reply
// turned into the text that the UI and the console show.
#include "fuzz_support.hpp"
#include "platform/text_encoding.hpp"
#include "serial_interface.hpp"
#include "version_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(as_text(data, size));
    const VersionReply reply = read_version_reply(bytes);
    (void)reply.versions.dump();
    (void)escaped_bytes(bytes);
    const std::string shown = latin1_to_utf8(bytes);
    if (!is_valid_utf8(shown)) __builtin_trap();
    return 0;
}
