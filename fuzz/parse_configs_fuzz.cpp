// Configuration analysis of any text: a clear failure or a parameter map, nothing else.
#include "eth_parser/parse_configs.hpp"
#include "fuzz_support.hpp"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const ConfigParams params = parseConfigs(std::string(as_text(data, size)));
        (void)params.dump();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
