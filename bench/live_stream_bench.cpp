// The whole product streaming the virtual board, as a user runs it: visualizer.run, set up by
// the UI's one call on the board's command port and the PC's end of a veth pair, opens its real
// capture window (xterm running sudo nice tcpdump into ./OutputPcap) and follows the capture
// files; a client on the push channel notes when each range profile arrives. Figures: packets
// the board sent, packets in the capture files, frames pushed, the program's processor share,
// and the delay from a frame's capture time stamp (that of its last packet, which completes
// it) to its arrival at the push client. Needs root for the network namespace and the capture
// window's sudo, and Xvfb; skipped where no link can be made.
//
//   build/bench/live_stream_bench [seconds]      (default 60)
#include "frame_delays.hpp"
#include "platform/process_stat.hpp"
#include "stream_run.hpp"
#include "support/eventually.hpp"
#include "support/streaming_rig.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_seconds(const std::optional<ProcessStat>& stat) {
    return stat ? static_cast<double>(stat->cpu_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK))
                : 0;
}

// The program's thread of that name (the capture parser names its own), or nothing.
std::optional<pid_t> thread_named(pid_t pid, const std::string& name) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator(tasks, ignored)) {
        if (file_content(task.path() / "comm") == name + "\n")
            return std::stoi(task.path().filename().string());
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 60;
    handle_interruption();

    StreamingRig rig("l" + std::to_string(getpid()));
    if (!rig.usable()) {
        // Not a failure of what is measured: the other benchmarks still run.
        std::printf("skipped: %s\n", rig.why_not().c_str());
        return 0;
    }
    Arrivals arrivals(rig.push());
    const Json answer = rig.setup(rig.setup_request(true));
    if (!answer.is_object() || !answer["error_msg"].is_null()) {
        std::printf("setup failed: %s\n%s\n", answer.dump().c_str(), rig.run().console().c_str());
        return 1;
    }
    const pid_t program = rig.run().pid();
    const auto streaming = Clock::now();
    const double cpu_started = cpu_seconds(process_stat(program));
    const std::optional<pid_t> parser = thread_named(program, "eth_parser");
    while (!interrupted && seconds_since(streaming) < seconds) std::this_thread::sleep_for(100ms);
    const std::string stopped = rig.send_to_board("sensorStop\n");
    eventually([&] { return board_count(rig.board().log(), 2) >= 0; }, 10s);
    const std::int64_t packets_sent = board_count(rig.board().log(), 2);
    const std::int64_t frames_sent = board_count(rig.board().log(), 1);
    if (frames_sent < 0) std::printf("the board did not stop: %s\n", stopped.c_str());

    // The parser takes the last file once it has stopped growing and trails the capture by its
    // pacing; once it is done with it, the push channel's backlog drains at its own pace. The
    // parser's thread ends after its last file, so its time is taken while it runs.
    const std::int64_t done_before = count_of(rig.run().console(), "Parsing Done.");
    const auto give_up = Clock::now() + std::chrono::seconds(static_cast<long>(seconds * 5) + 60);
    double parser_cpu = 0;
    std::size_t pushed = 0;
    auto last_push = Clock::now();
    while (!interrupted && Clock::now() < give_up) {
        std::this_thread::sleep_for(100ms);
        if (parser) parser_cpu = std::max(parser_cpu, cpu_seconds(thread_stat(program, *parser)));
        if (const std::size_t now = arrivals.times().size(); now != pushed) {
            pushed = now;
            last_push = Clock::now();
        }
        if (static_cast<std::int64_t>(pushed) >= frames_sent) break;
        if (count_of(rig.run().console(), "Parsing Done.") > done_before &&
            seconds_since(last_push) > 1)
            break;
    }
    const double program_wall = seconds_since(streaming);
    const double program_cpu = cpu_seconds(process_stat(program)) - cpu_started;
    const auto arrived = arrivals.times();
    rig.close();
    rig.run().wait_for_end(10s);
    const std::string console = rig.run().console();

    std::int64_t captured = 0;
    int files = 0;
    const auto captured_at =
        frame_capture_times(rig.dir() / "OutputPcap" / "output.pcap", captured, files);
    const auto [delays, missing] = frame_delays(arrived, captured_at);
    std::printf(
        "visualizer.run streaming the virtual board over a veth pair, first built-in profile, "
        "%.0f s\n",
        seconds);
    std::printf("packets sent by the board:    %lld (%lld frames)\n",
                static_cast<long long>(packets_sent), static_cast<long long>(frames_sent));
    std::printf("packets in the capture files: %lld in %d files\n",
                static_cast<long long>(captured), files);
    std::printf(
        "frames pushed:                %zu of %lld (drops detected %lld, CRC failures %lld, "
        "checksum failures %lld)\n",
        arrived.size(), static_cast<long long>(frames_sent),
        static_cast<long long>(count_of(console, "Pkt drop")),
        static_cast<long long>(count_of(console, "CRCFAIL")),
        static_cast<long long>(count_of(console, "UDP CheckSum Fail")));
    std::printf("frames captured, not pushed:  %s\n", missing.empty() ? " none" : missing.c_str());
    std::printf(
        "processor time in %.1f s from the setup on: parser %.2f s (%.1f %% of one core), "
        "visualizer.run as a whole %.2f s (%.1f %%)\n",
        program_wall, parser_cpu, 100 * parser_cpu / program_wall, program_cpu,
        100 * program_cpu / program_wall);
    std::printf(
        "delay from capture time stamp to the push client, %zu frames: median %.2f s, "
        "p99 %.2f s (least %.2f s, most %.2f s)\n",
        delays.size(), quantile(delays, 0.5), quantile(delays, 0.99),
        delays.empty() ? 0 : delays.front(), delays.empty() ? 0 : delays.back());
    return 0;
}
