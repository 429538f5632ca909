/*
 * Points start-up at the decompression library among the resources, and registers the routine
 * loaded from it.
 */
#include "shell/decompression_library.hpp"

#include "eth_parser/zenda_loader.hpp"
#include "platform/paths.hpp"

std::filesystem::path decompression_library_file() {
    return resource_file("SOFile/zenda_lib.so");
}

void load_decompression_library(const std::filesystem::path& library) {
    register_zenda_routine(load_zenda_routine(library));
}
