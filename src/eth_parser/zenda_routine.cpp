/*
 * Keeps the loaded decompression routine in a process-wide atomic pointer and chooses which
 * library file start-up loads.
 */
#include "eth_parser/zenda_routine.hpp"

#include "platform/paths.hpp"

#include <atomic>

namespace {
std::atomic<zenda_example1_fn> loaded_routine{nullptr};
}

void load_decompression_library(const std::filesystem::path& library) {
    loaded_routine = load_zenda_routine(library);
}

zenda_example1_fn zenda_routine() {
    return loaded_routine;
}

std::filesystem::path decompression_library_file() {
    const std::filesystem::path relative = "SOFile/zenda_lib.so";
    const auto& paths = app_paths();
    if (paths.packaged) return paths.resource_folder / relative;
    auto in_working_directory = std::filesystem::absolute(relative);
    // The error_code overload makes an unreadable working directory count as a miss instead of
    // throwing.
    std::error_code error;
    if (std::filesystem::exists(in_working_directory, error)) return in_working_directory;
    return paths.resource_folder / relative;
}
