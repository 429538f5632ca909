// Processor time of what runs while nothing happens: a started visualizer core on a board that
// sends nothing, and a push server with 100 connected clients and no message to send. Both
// should sleep until there is work.
//
//   build/bench/idle_cost_bench [seconds]      (default 60, for each of the two)
#include "process_clock.hpp"
#include "support/pty_pair.hpp"
#include "support/ws_test_client.hpp"
#include "visualizer_core.hpp"
#include "websocket_server.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Processor time of the whole process over `seconds` of idling, as a share of one core.
double idle_share(double seconds) {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (cpu_seconds() - cpu_start) / wall;
}

double silent_board(double seconds) {
    PtyPair board;
    VisualizerCore core(board.slave_path());
    core.start();
    for (int i = 0; i < 100 && !core.is_core_ready(); ++i) std::this_thread::sleep_for(50ms);
    if (!core.is_core_ready()) {
        std::fprintf(stderr, "the core did not start on %s\n", board.slave_path().c_str());
        std::exit(1);
    }
    const double share = idle_share(seconds);
    core.set_stop(true);
    core.join();
    return share;
}

double idle_push_connections(double seconds, int clients) {
    WebSocketServer server("127.0.0.1", 0);
    server.start();
    for (int i = 0; i < 100 && !server.running(); ++i) std::this_thread::sleep_for(50ms);
    std::vector<std::unique_ptr<WsTestClient>> connected;
    for (int i = 0; i < clients; ++i) {
        connected.push_back(std::make_unique<WsTestClient>(server.bound_port()));
        if (connected.back()->handshake_status() != 101) {
            std::fprintf(stderr, "client %d was not let in\n", i);
            std::exit(1);
        }
    }
    std::this_thread::sleep_for(200ms);  // the last handshakes settle
    const double share = idle_share(seconds);
    connected.clear();
    server.stop();
    server.join();
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 60;
    // The core removes the capture marker file of its working folder as it ends.
    const fs::path scratch =
        fs::temp_directory_path() / ("idle_cost_bench." + std::to_string(getpid()));
    fs::create_directories(scratch);
    fs::current_path(scratch);

    const double core = silent_board(seconds);
    constexpr int CLIENTS = 100;
    const double push = idle_push_connections(seconds, CLIENTS);
    std::printf("processor time while idle, %.0f s each:\n", seconds);
    std::printf("  started core, board silent:        %.3f %% of one core\n", 100 * core);
    std::printf("  push server, %d idle connections: %.3f %% of one core\n", CLIENTS, 100 * push);
    fs::current_path("/");
    fs::remove_all(scratch);
    return 0;
}
