#include "cli_board.hpp"
#include "pty_device.hpp"
#include "sim_modes.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

namespace {

std::atomic<bool> ended{false};

void end_on_signal(int) {
    ended = true;
}

struct CliModeOptions {
    std::string link;
    CliBoardOptions board;
};

CliModeOptions parse_options(int argc, char** argv) {
    CliModeOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--mode" && has_value) {
            ++i;
        } else if (arg == "--link" && has_value) {
            options.link = argv[++i];
        } else if (arg == "--no-ate-calibration") {
            options.board.ate_calibration_missing = true;
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (options.link.empty()) throw std::invalid_argument("--link PATH is required");
    return options;
}

// Serves one line at a time; a line ends with a line feed, a carriage return before it is
// part of the line end.
void serve(PtyDevice& link, CliBoard& board) {
    std::string pending;
    while (!ended) {
        std::uint8_t buffer[4096];
        std::size_t n = link.read_some(buffer, sizeof buffer, 100ms);
        pending.append(reinterpret_cast<const char*>(buffer), n);
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            int speed = board.baud_rate();
            link.write_all(board.answer(line));
            if (board.baud_rate() != speed)
                std::printf("board-sim: command UART now at %d baud\n", board.baud_rate());
            std::fflush(stdout);
        }
    }
}

}  // namespace

// board-sim --mode cli --link PATH [--no-ate-calibration]
int run_cli_mode(int argc, char** argv) {
    CliModeOptions options;
    try {
        options = parse_options(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(
            stderr,
            "board-sim: %s\nusage: board-sim --mode cli --link PATH [--no-ate-calibration]\n",
            error.what());
        return 2;
    }
    std::signal(SIGTERM, end_on_signal);
    std::signal(SIGINT, end_on_signal);
    try {
        PtyDevice link(options.link, false);
        CliBoard board(options.board);
        std::printf("board-sim: command UART linked at %s\n", options.link.c_str());
        std::fflush(stdout);
        serve(link, board);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "board-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
