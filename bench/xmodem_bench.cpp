// 1 MiB over pseudo-terminals in one run: our sender to our receiver, our sender to lrzsz rx,
// and lrzsz sx -k to lrzsz rx, round after round. Prints the seconds of each.
//   build/bench/xmodem_bench [size_bytes [rounds]]
#include "platform/fd_stream.hpp"
#include "platform/serial_port.hpp"
#include "support/pty_pair.hpp"
#include "support/receiver_line.hpp"
#include "support/terminal_process.hpp"
#include "uart_morvex/xmodem.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Blocks until the child ends; true only for a normal exit with status 0, so a child ended by a
// signal counts as failed.
bool exited_well(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that cannot be opened yields no characters, so the result is empty and the intact check
// then fails.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One transfer: its seconds, or a negative figure when the data did not arrive intact.
using Transfer = std::function<double()>;

// Sorting puts any failed round (negative) first, so one failure marks the whole case FAILED. The
// median is the element at size/2: index 2 of 5 rounds. Throughput divides the size by the median:
// 1 MiB in 2 s reads 512 KiB/s.
void report(const char* name, std::vector<double> seconds, std::size_t size) {
    std::sort(seconds.begin(), seconds.end());
    if (seconds.front() < 0) {
        std::printf("%-14s FAILED\n", name);
        return;
    }
    const double median = seconds[seconds.size() / 2];
    double mean = 0;
    for (double s : seconds) mean += s / static_cast<double>(seconds.size());
    std::printf("%-14s median %7.3f s (%7.1f KiB/s)  mean %7.3f s  min %7.3f s  max %7.3f s\n",
                name, median, static_cast<double>(size) / 1024.0 / median, mean, seconds.front(),
                seconds.back());
}

}  // namespace

// Arguments: size in bytes (1 MiB), rounds (5).
int main(int argc, char** argv) {
    // Line buffering shows each case's line as soon as it is printed, even when the output is
    // piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::size_t size = argc > 1 ? std::stoul(argv[1]) : 1u << 20;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
    const fs::path dir = fs::temp_directory_path() / ("xmodem-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // rx, sx and the payload file use names relative to the current folder, so it is moved into
    // the scratch folder first.
    fs::current_path(dir);
    std::string payload(size, '\0');
    // The fixed seed gives the same payload bytes on every run, so runs can be compared.
    std::mt19937 random(11);
    for (auto& c : payload) c = static_cast<char>(random() & 0xFF);
    std::ofstream("payload.bin", std::ios::binary) << payload;
    // Only the first size bytes are compared, since the receiving side may keep the padding of the
    // last block. The time is read after the comparison, so the comparison counts toward it.
    auto intact = [&](bool ok, const std::string& got, Clock::time_point start) {
        return ok && got.substr(0, size) == payload ? seconds_since(start) : -1.0;
    };

    const Transfer ours_to_ours = [&] {
        PtyPair pty;
        SerialPort port(pty.slave_path(), 115200);
        FdStream master(pty.master_fd());
        const auto start = Clock::now();
        // Both ends block waiting for each other, so the sender runs on its own thread while this
        // one receives; a transfer is good only when both report success.
        auto sender = std::async(std::launch::async, [&] { return xmodem::send(port, payload); });
        std::string received;
        const bool ok = xmodem::receive(master, received) && sender.get();
        return intact(ok, received, start);
    };
    // rx empties its input right after each answer; the line between the sender and rx
    // keeps the order a UART would, so neither sender loses blocks to that purge.
    const Transfer ours_to_rx = [&] {
        ReceiverLine line;
        // The clock starts before rx is spawned, so the process start-up is timed as well.
        const auto start = Clock::now();
        const pid_t rx = spawn_on_terminals({"rx", "-c", "-b", "-q", "received-ours.bin"},
                                            line.input_path(), line.output_path(), "/dev/null");
        SerialPort port(line.sender_path(), 115200);
        const bool sent = xmodem::send(port, payload);
        // rx is reaped after the send has finished on this thread.
        const bool ok = exited_well(rx) && sent;
        return intact(ok, slurp("received-ours.bin"), start);
    };
    const Transfer sx_to_rx = [&] {
        ReceiverLine line;
        const auto start = Clock::now();
        const pid_t rx = spawn_on_terminals({"rx", "-c", "-b", "-q", "received-sx.bin"},
                                            line.input_path(), line.output_path(), "/dev/null");
        const pid_t sx = spawn_on_terminal({"sx", "-k", "-b", "-q", "payload.bin"},
                                           line.sender_path(), "/dev/null");
        // The non-short-circuit & reaps both children even when sx has already failed.
        const bool ok = exited_well(sx) & exited_well(rx);
        return intact(ok, slurp("received-sx.bin"), start);
    };

    std::printf("XMODEM-1K over pseudo-terminals, %zu bytes, %d rounds\n", size, rounds);
    const std::vector<std::pair<const char*, Transfer>> cases = {
        {"ours -> ours", ours_to_ours}, {"ours -> rx", ours_to_rx}, {"sx -k -> rx", sx_to_rx}};
    std::vector<std::vector<double>> seconds(cases.size());
    // Rounds interleave the three cases, so any drift over the run falls on all of them alike.
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i) seconds[i].push_back(cases[i].second());
    for (std::size_t i = 0; i < cases.size(); ++i) report(cases[i].first, seconds[i], size);
    // The process leaves the scratch folder before removing it.
    fs::current_path("/");
    fs::remove_all(dir);
    return 0;
}
