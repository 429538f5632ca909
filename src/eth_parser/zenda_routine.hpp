#pragma once

#include "eth_parser/zenda_loader.hpp"

#include <filesystem>

// The decompression routine of the library that start-up loads, for the whole process.

// Loads the library and keeps its routine; std::runtime_error when it cannot be loaded.
void load_decompression_library(const std::filesystem::path& library);

// The routine loaded at start-up; nullptr before.
zenda_example1_fn zenda_routine();

// Where start-up loads the library from: SOFile/zenda_lib.so in the resource folder when the
// program was unpacked from its package; otherwise relative to the working directory, or in
// the resource folder (the build tree) when the working directory has none.
std::filesystem::path decompression_library_file();
