#pragma once

#include <filesystem>

// Where the program's own folders lie at run time: the program folder holds `logs`, the
// resource folder holds the shipped `ui`, `SOFile` and `resetCode`.
struct AppPaths {
    std::filesystem::path program_folder;
    std::filesystem::path resource_folder;
    bool packaged = false;  // resources were unpacked from the single-file package
};

// Set once at start-up, before any request thread exists.
void set_app_paths(AppPaths paths);
const AppPaths& app_paths();
