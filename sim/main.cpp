/*
 * Finds the value that follows --mode and hands the whole command line to that mode's runner; a
 * missing or unknown mode prints the usage line and returns 2.
 */
#include "sim_modes.hpp"

#include <csignal>
#include <cstdio>
#include <string>

// board-sim --mode cli|bootloader|capture [mode options]
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string mode;
    // A later --mode overrides an earlier one.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--mode") mode = argv[i + 1];
    }
    if (mode == "cli") return run_cli_mode(argc, argv);
    if (mode == "bootloader") return run_bootloader_mode(argc, argv);
    if (mode == "capture") return run_capture_mode(argc, argv);
    std::fprintf(stderr, "usage: board-sim --mode cli|bootloader|capture [options]\n");
    return 2;
}
