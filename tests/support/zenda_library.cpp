/*
 * Loads and registers the library's routine on the first call only; later calls return the same
 * pointer.
 */
#include "support/zenda_library.hpp"

#include "eth_parser/zenda_loader.hpp"

zenda_example1_fn test_zenda_routine() {
    static const zenda_example1_fn routine = [] {
        const auto loaded =
            load_zenda_routine(std::filesystem::path(TEST_BINARY_DIR) / "SOFile" / "zenda_lib.so");
        register_zenda_routine(loaded);
        return loaded;
    }();
    return routine;
}
