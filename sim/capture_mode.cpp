#include "sim_modes.hpp"

#include <cstdio>

int run_capture_mode(int, char**) {
    std::fprintf(stderr, "board-sim: the capture mode is not built yet\n");
    return 2;
}
