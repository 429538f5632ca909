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

// A shipped file, given by its path inside the resource folder: there when the program runs
// from its package; otherwise taken from the working directory when it is there, else from the
// resource folder (the build tree beside a program that was not packed).
std::filesystem::path resource_file(const std::filesystem::path& relative);
