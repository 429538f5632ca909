/*
 * Keeps the process-wide program and resource folders and resolves shipped files against them.
 */
#include "platform/paths.hpp"

namespace {
AppPaths& storage() {
    // Until set_app_paths runs, both folders are the working directory at first use, and nothing
    // counts as packaged.
    static AppPaths paths{std::filesystem::current_path(), std::filesystem::current_path(), false};
    return paths;
}
}  // namespace

void set_app_paths(AppPaths paths) {
    storage() = std::move(paths);
}
const AppPaths& app_paths() {
    return storage();
}

std::filesystem::path resource_file(const std::filesystem::path& relative) {
    const auto& paths = app_paths();
    if (paths.packaged) return paths.resource_folder / relative;
    auto in_working_directory = std::filesystem::absolute(relative);
    std::error_code error;
    if (std::filesystem::exists(in_working_directory, error)) return in_working_directory;
    return paths.resource_folder / relative;
}
