#include "shell/decompression_library.hpp"

#include "eth_parser/zenda_loader.hpp"
#include "platform/paths.hpp"

std::filesystem::path decompression_library_file() {
    const std::filesystem::path relative = "SOFile/zenda_lib.so";
    const auto& paths = app_paths();
    if (paths.packaged) return paths.resource_folder / relative;
    auto in_working_directory = std::filesystem::absolute(relative);
    std::error_code error;
    if (std::filesystem::exists(in_working_directory, error)) return in_working_directory;
    return paths.resource_folder / relative;
}

void load_decompression_library(const std::filesystem::path& library) {
    register_zenda_routine(load_zenda_routine(library));
}
