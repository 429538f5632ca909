#include "sim_modes.hpp"

#include <cstdio>

int run_cli_mode(int, char**) {
    std::fprintf(stderr, "board-sim: the cli mode is not built yet\n");
    return 2;
}
