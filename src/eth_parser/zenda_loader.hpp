#pragma once

#include "zenda_abi.h"

#include <filesystem>

// Opens the decompression library (it stays loaded for the life of the process) and looks up
// its routine. Throws std::runtime_error with the loader's reason when either fails.
zenda_example1_fn load_zenda_routine(const std::filesystem::path& library);
