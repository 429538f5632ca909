#include "support/zenda_library.hpp"

#include "eth_parser/zenda_loader.hpp"

zenda_example1_fn test_zenda_routine() {
    static const zenda_example1_fn routine =
        load_zenda_routine(std::filesystem::path(TEST_BINARY_DIR) / "SOFile" / "zenda_lib.so");
    return routine;
}
