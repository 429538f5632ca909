// 1 MiB over pseudo-terminals in one run: our sender to our receiver, our sender to lrzsz rx,
// and lrzsz sx -k to lrzsz rx, round after round. Prints the seconds of each.
//   build/bench/xmodem_bench [size_bytes [rounds [turnaround_us]]]
#include "platform/fd_stream.hpp"
#include "platform/serial_port.hpp"
#include "uart_morvex/xmodem.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

struct Pty {
    int master = -1;
    int slave = -1;
    std::string slave_path;
    Pty() {
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) std::exit(1);
        slave_path = name;
        // Each peer gets only its own side, as on two machines.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        termios tio{};
        for (int fd : {master, slave}) {
            tcgetattr(fd, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
};

pid_t spawn(const std::vector<std::string>& argv, int in, int out) {
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        dup2(null_fd, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

bool exited_well(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

void report(const char* name, std::vector<double> seconds, std::size_t size) {
    std::sort(seconds.begin(), seconds.end());
    if (seconds.front() < 0) {
        std::printf("%-14s FAILED\n", name);
        return;
    }
    const double median = seconds[seconds.size() / 2];
    std::printf("%-14s median %7.3f s (%7.1f KiB/s)  min %7.3f s  max %7.3f s\n", name, median,
                static_cast<double>(size) / 1024.0 / median, seconds.front(), seconds.back());
}

}  // namespace

// Arguments: size in bytes (1 MiB), rounds (5), our sender's turnaround in microseconds (50).
int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::size_t size = argc > 1 ? std::stoul(argv[1]) : 1u << 20;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
    const std::chrono::microseconds pause{argc > 3 ? std::stol(argv[3]) : 50};
    const fs::path dir = fs::temp_directory_path() / ("xmodem-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    std::string payload(size, '\0');
    std::mt19937 random(11);
    for (auto& c : payload) c = static_cast<char>(random() & 0xFF);
    std::ofstream("payload.bin", std::ios::binary) << payload;
    auto intact = [&](bool ok, const std::string& got, Clock::time_point start) {
        return ok && got.substr(0, size) == payload ? seconds_since(start) : -1.0;
    };

    const Transfer ours_to_ours = [&] {
        Pty pty;
        SerialPort port(pty.slave_path, 115200);
        FdStream master(pty.master);
        const auto start = Clock::now();
        auto sender = std::async(std::launch::async, [&] { return xmodem::send(port, payload); });
        std::string received;
        const bool ok = xmodem::receive(master, received) && sender.get();
        return intact(ok, received, start);
    };
    // rx flushes both directions of its terminal as it exits; on a pseudo-terminal, which has
    // no transmitter to drain first, that discards its last ACK before the sender can read it.
    // So rx answers through a terminal of its own, as its ACK would have left a UART.
    const Transfer ours_to_rx = [&] {
        Pty to_rx;
        Pty from_rx;
        FdStream master(from_rx.master, to_rx.master);
        const auto start = Clock::now();
        const pid_t rx =
            spawn({"rx", "-c", "-b", "-q", "received-ours.bin"}, to_rx.slave, from_rx.slave);
        xmodem::SendOptions options;
        options.pause_after_answer = pause;
        const bool sent = xmodem::send(master, payload, options);
        const bool ok = exited_well(rx) && sent;
        return intact(ok, slurp("received-ours.bin"), start);
    };
    const Transfer sx_to_rx = [&] {
        Pty to_rx;
        Pty from_rx;
        const auto start = Clock::now();
        const pid_t rx =
            spawn({"rx", "-c", "-b", "-q", "received-sx.bin"}, to_rx.slave, from_rx.slave);
        const pid_t sx =
            spawn({"sx", "-k", "-b", "-q", "payload.bin"}, from_rx.master, to_rx.master);
        const bool ok = exited_well(sx) & exited_well(rx);
        return intact(ok, slurp("received-sx.bin"), start);
    };

    std::printf("XMODEM-1K over pseudo-terminals, %zu bytes, %d rounds, turnaround %ld us\n", size,
                rounds, static_cast<long>(pause.count()));
    const std::vector<std::pair<const char*, const Transfer*>> cases = {
        {"ours -> ours", &ours_to_ours}, {"ours -> rx", &ours_to_rx}, {"sx -k -> rx", &sx_to_rx}};
    std::vector<std::vector<double>> seconds(cases.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i) seconds[i].push_back((*cases[i].second)());
    for (std::size_t i = 0; i < cases.size(); ++i) report(cases[i].first, seconds[i], size);
    fs::current_path("/");
    fs::remove_all(dir);
    return 0;
}
