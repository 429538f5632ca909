#include "platform/paths.hpp"

namespace {
AppPaths& storage() {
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
