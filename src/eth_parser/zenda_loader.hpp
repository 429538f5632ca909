#pragma once

#include "zenda_abi.h"

#include <filesystem>

// Opens the decompression library (it stays loaded for the life of the process) and looks up
// its routine. Throws std::runtime_error with the loader's reason when either fails.
zenda_example1_fn load_zenda_routine(const std::filesystem::path& library);

// The routine that decompression calls, registered once at start-up after loading.
void register_zenda_routine(zenda_example1_fn routine);
// Throws std::runtime_error when no routine has been registered.
zenda_example1_fn zenda_routine();
