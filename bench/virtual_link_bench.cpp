// The virtual board streaming the first built-in profile over a veth pair into the real
// capture tool, written into rotating capture files as the capture terminal writes them, and
// followed by the capture parser as the product runs it (real waits, pacing and checks), whose
// frames go through a push server to a client: what was sent, captured and parsed, the frames
// that arrived, the delay from each frame's capture time stamp to its arrival, and the parser's
// processor share. Twice: in live view (the tool writing each packet at once, the parser
// following the growing file) and in the default mode (whole files, paced). Needs root (or
// cached sudo) for the network namespace; skipped without. No fixed port is used.
//
//   build/bench/virtual_link_bench [seconds [--blocks]]   (default 60, for each mode; the
//   option leaves the capture tool's immediate mode out of its live view command)
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"
#include "eth_parser/zenda_loader.hpp"
#include "frame_delays.hpp"
#include "process_clock.hpp"
#include "stream_run.hpp"
#include "support/board_cli.hpp"
#include "support/board_sim.hpp"
#include "support/eventually.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"
#include "support/tcpdump_capture.hpp"
#include "support/virtual_link.hpp"
#include "websocket_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The parser's console goes to a file while it runs; the figures go to the terminal.
class ConsoleToFile {
  public:
    explicit ConsoleToFile(const fs::path& file) : saved_(dup(1)) {
        std::fflush(stdout);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    ~ConsoleToFile() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    ConsoleToFile(const ConsoleToFile&) = delete;
    ConsoleToFile& operator=(const ConsoleToFile&) = delete;

  private:
    int saved_;
};

// The capture tool's closing counts, on one line.
std::string closing_counts(const std::string& console) {
    std::string counts;
    static const std::regex line("\\d+ packets (captured|received by filter|dropped by kernel)");
    for (auto it = std::sregex_iterator(console.begin(), console.end(), line);
         it != std::sregex_iterator(); ++it)
        counts += (counts.empty() ? "" : ", ") + it->str();
    return counts;
}

// One stream of `seconds`, with the parser in live view or in the default mode; prints the
// figures and gives the median delay (negative when no link could be made).
double stream_for(double seconds, bool live, bool immediate) {
    ScratchDir dir;
    const fs::path capture = dir / "OutputPcap" / "output.pcap";
    fs::create_directories(capture.parent_path());

    VirtualLink link((live ? "v" : "b") + std::to_string(getpid()));
    if (!link.usable()) {
        // Not a failure of what is measured: the other benchmarks still run.
        std::printf("skipped: %s\n", link.why_not().c_str());
        return -1;
    }
    // The capture terminal's command; -Z root keeps the tool writing into this root-owned
    // folder after it opened the first file.
    std::vector<std::string> tool_options = {"-B", "1048576", "-s", "2048",
                                             "-C", "150",     "-Z", "root"};
    if (live) tool_options.push_back("-U");
    // Without immediate mode the tool takes packets from the kernel in blocks that it hands on
    // when full or after its timeout; --blocks shows what that costs the live view.
    if (live && immediate) tool_options.push_back("--immediate-mode");
    TcpdumpCapture tcpdump(link.pc_interface, capture, dir / "tcpdump.log", tool_options);
    std::vector<std::string> board_options = {"--mode",  "cli",      "--target",
                                              "20:4000", "--target", "100:1500"};
    for (const auto& option : link.stream_options()) board_options.push_back(option);
    BoardSim board(dir.path(), "cli", board_options, link.launcher());

    // The push channel on a port of its own, with one client noting when each frame arrives.
    auto push = std::make_shared<WebSocketServer>("127.0.0.1", 0);
    push->start();
    eventually([&] { return push->running(); });
    PushClient client("127.0.0.1", push->bound_port());
    Arrivals arrivals(client);

    ConfigParams params;
    std::int64_t packets_sent = 0, frames_sent = 0, packets_parsed = 0;
    double parser_cpu = 0, parser_wall = 0;
    std::string tcpdump_stats;
    {
        ConsoleToFile console(dir / "parser.log");
        params = parseConfigs(test_profiles::FIRST_PROFILE);
        StreamState& st = stream_state();
        st.seqNum = -1;
        st.badFrameNum = -1;
        st.compChirpList.clear();
        // The parser stage alone; live_stream_bench has the whole product in its place.
        eth_parser parser(push, params, true, true, true, false);
        parser.capturedFilename = capture.string();
        parser.set_live_view(live);
        const auto parser_started = Clock::now();
        const double cpu_started = cpu_seconds();
        parser.start();

        SerialPort port(board.link(), 115200);
        send_configuration(port, test_profiles::FIRST_PROFILE);
        const auto streaming = Clock::now();
        while (!interrupted && seconds_since(streaming) < seconds)
            std::this_thread::sleep_for(100ms);
        exchange(port, "sensorStop\n");
        eventually([&] { return board_count(board.log(), 2) >= 0; });
        packets_sent = board_count(board.log(), 2);
        frames_sent = board_count(board.log(), 1);
        tcpdump_stats = tcpdump.finish();

        // By default the parser takes the last file once it has stopped growing, and trails
        // the capture by its pacing: wait for every complete frame, or for the parser to give
        // up. In live view the last frames come at once.
        eventually(
            [&] {
                return static_cast<std::int64_t>(arrivals.times().size()) >= frames_sent ||
                       parser.stop_eth();
            },
            std::chrono::milliseconds(static_cast<long>(seconds * 5000) + 60000));
        parser_wall = seconds_since(parser_started);
        parser_cpu = cpu_seconds() - cpu_started;
        packets_parsed = parser.packets_read();
        parser.stop_eth(true);
        parser.join();
    }
    const auto arrived = arrivals.times();
    const std::string parser_log = file_content(dir / "parser.log");
    int files = 0;
    std::int64_t captured = 0;
    const auto [delays, missing] =
        frame_delays(arrived, frame_capture_times(capture, captured, files));

    std::printf(
        "%s: virtual board over a veth pair, first built-in profile (%lld packets a frame, "
        "a frame every %lld ms), %.0f s\n",
        live ? (immediate ? "live view" : "live view, tool handing on blocks") : "default mode",
        static_cast<long long>(params["pktsPerFrame"].get<std::int64_t>()),
        static_cast<long long>(params["framePeriodicity"].get<std::int64_t>()), seconds);
    std::printf("  packets sent by the board:    %lld (%lld frames)\n",
                static_cast<long long>(packets_sent), static_cast<long long>(frames_sent));
    std::printf("  packets in the capture files: %lld in %d files\n",
                static_cast<long long>(captured), files);
    std::printf("  tcpdump:                      %s\n", closing_counts(tcpdump_stats).c_str());
    std::printf(
        "  packets parsed:               %lld (drops detected %lld, CRC failures %lld, "
        "checksum failures %lld)\n",
        static_cast<long long>(packets_parsed),
        static_cast<long long>(count_of(parser_log, "Pkt drop")),
        static_cast<long long>(count_of(parser_log, "CRCFAIL")),
        static_cast<long long>(count_of(parser_log, "UDP CheckSum Fail")));
    std::printf("  frames at the push client:    %zu of %lld; frames captured, not arrived:%s\n",
                arrived.size(), static_cast<long long>(frames_sent),
                missing.empty() ? " none" : missing.c_str());
    std::printf(
        "  delay from capture time stamp to the push client, %zu frames: median %.1f ms, "
        "p99 %.1f ms (least %.1f ms, most %.1f ms)\n",
        delays.size(), 1000 * quantile(delays, 0.5), 1000 * quantile(delays, 0.99),
        delays.empty() ? 0 : 1000 * delays.front(), delays.empty() ? 0 : 1000 * delays.back());
    std::printf(
        "  parser: %.2f s processor time in %.1f s following the capture: %.1f %% of one "
        "core (%.1f %% of the stream's %.0f s)\n",
        parser_cpu, parser_wall, 100 * parser_cpu / parser_wall, 100 * parser_cpu / seconds,
        seconds);
    std::fflush(stdout);
    return quantile(delays, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 60;
    handle_interruption();
    register_zenda_routine(
        load_zenda_routine(fs::path(BENCH_BINARY_DIR) / "SOFile" / "zenda_lib.so"));
    const bool immediate = !(argc > 2 && std::string(argv[2]) == "--blocks");
    const double live = stream_for(seconds, true, immediate);
    if (live < 0 || interrupted) return 0;
    const double paced = stream_for(seconds, false, false);
    if (live > 0 && paced > 0)
        std::printf("median delay, default mode / live view: %.0f\n", paced / live);
    return 0;
}
