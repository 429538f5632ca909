#include "board_control.hpp"
#include "cli_board.hpp"
#include "control_socket.hpp"
#include "pty_device.hpp"
#include "sim_modes.hpp"
#include "stream_options.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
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
    std::string control = board_control_path();
    CliBoardOptions board;
    StreamOptions stream;
    StreamOutputs outputs;
};

CliModeOptions parse_options(int argc, char** argv) {
    CliModeOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--no-ate-calibration") {
            options.board.ate_calibration_missing = true;
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument("unknown option " + arg);
        const std::string value = argv[++i];
        if (arg == "--mode") continue;
        if (arg == "--link")
            options.link = value;
        else if (arg == "--control")
            options.control = value;
        else if (arg == "--udp")
            options.outputs.interface = value;
        else if (arg == "--pcap-dir")
            options.outputs.pcap_dir = value;
        else if (arg == "--size-limit")
            options.outputs.size_limit = std::stoll(value);
        else if (!parse_stream_option(arg, value, options.stream))
            throw std::invalid_argument("unknown option " + arg);
    }
    if (options.link.empty()) throw std::invalid_argument("--link PATH is required");
    return options;
}

// Without its control socket the board still serves its command line; only the reset tool
// cannot reach it.
std::unique_ptr<ControlSocket> open_control(const std::string& path) {
    try {
        auto control = std::make_unique<ControlSocket>(path);
        std::printf("board-sim: reset control at %s\n", path.c_str());
        return control;
    } catch (const std::exception& error) {
        std::printf("board-sim: no reset control: %s\n", error.what());
        return nullptr;
    }
}

bool streams(const StreamOutputs& outputs) {
    return !outputs.interface.empty() || !outputs.pcap_dir.empty();
}

// Serves one line at a time; a line ends with a line feed, a carriage return before it is
// part of the line end. A reset through the control socket drops the line begun.
void serve(PtyDevice& link, CliBoard& board, ControlSocket* control) {
    std::string pending;
    auto reset = [&](std::string_view request) -> std::string {
        if (request != RESET_REQUEST) return "unknown request\n";
        const std::size_t forgotten = board.configuration().size();
        pending.clear();
        link.write_all(board.reset());
        std::printf(
            "board-sim: reset: sensor stopped, %zu configuration lines forgotten, command UART "
            "at %d baud\n",
            forgotten, board.baud_rate());
        std::fflush(stdout);
        return std::string(RESET_DONE);
    };
    while (!ended) {
        if (control) control->answer_waiting(reset);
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

// board-sim --mode cli --link PATH [--control SOCKET] [--no-ate-calibration] [--udp INTERFACE]
//   [--pcap-dir DIR] [--size-limit BYTES] [stream options]
// On "sensorStart" the board streams the configuration it was sent: with --udp as UDP
// datagrams from 192.168.0.195 out of INTERFACE, with --pcap-dir into capture files there.
int run_cli_mode(int argc, char** argv) {
    CliModeOptions options;
    try {
        options = parse_options(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr,
                     "board-sim: %s\nusage: board-sim --mode cli --link PATH [--control SOCKET] "
                     "[--no-ate-calibration] [--udp INTERFACE] [--pcap-dir DIR] "
                     "[--size-limit BYTES] %s\n",
                     error.what(), STREAM_OPTIONS_USAGE);
        return 2;
    }
    std::signal(SIGTERM, end_on_signal);
    std::signal(SIGINT, end_on_signal);
    try {
        // Reachable for a reset before the link appears, which tells others the board is up.
        auto control = open_control(options.control);
        std::unique_ptr<SensorStream> stream;
        if (streams(options.outputs))
            stream = std::make_unique<SensorStream>(options.stream, options.outputs);
        PtyDevice link(options.link);
        CliBoard board(options.board, stream.get());
        std::printf("board-sim: command UART linked at %s\n", options.link.c_str());
        if (!options.outputs.interface.empty())
            std::printf("board-sim: data stream goes out of %s\n",
                        options.outputs.interface.c_str());
        if (!options.outputs.pcap_dir.empty())
            std::printf("board-sim: data stream goes into %s\n", options.outputs.pcap_dir.c_str());
        std::fflush(stdout);
        serve(link, board, control.get());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "board-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
