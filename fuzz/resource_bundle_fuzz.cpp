// The package's resource reader on any file, and unpacking what it accepts.
#include "fuzz_support.hpp"
#include "platform/resource_bundle.hpp"

#include <filesystem>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_fuzz_file("package.run", as_text(data, size));
    try {
        const auto entries = read_bundle("package.run");
        if (entries) {
            // An entry that climbs out of the destination would be written there: stop here
            // rather than let the fuzzer write over the machine.
            for (const BundleEntry& entry : *entries) {
                const std::filesystem::path path(entry.path);
                if (path.is_absolute() || *path.lexically_normal().begin() == "..")
                    __builtin_trap();
            }
            std::filesystem::remove_all("unpacked");
            extract_bundle(*entries, "unpacked");
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
