#include "sim_modes.hpp"

#include <cstdio>

int run_bootloader_mode(int, char**) {
    std::fprintf(stderr, "board-sim: the bootloader mode is not built yet\n");
    return 2;
}
