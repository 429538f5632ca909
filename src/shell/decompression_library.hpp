#pragma once

#include <filesystem>

// Where start-up loads the decompression library from: SOFile/zenda_lib.so in the resource
// folder when the program was unpacked from its package; otherwise relative to the working
// directory, or in the resource folder (the build tree) when the working directory has none.
std::filesystem::path decompression_library_file();

// Loads the library for the life of the process and registers its routine for decompression;
// std::runtime_error when it cannot be loaded.
void load_decompression_library(const std::filesystem::path& library);
