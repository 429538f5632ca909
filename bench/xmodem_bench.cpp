// 1 MiB over a pseudo-terminal pair in one run: our sender to our receiver, our sender to
// lrzsz rx, and lrzsz sx -k to lrzsz rx. Prints the seconds of each.
//   build/bench/xmodem_bench [size_bytes]
#include "platform/fd_stream.hpp"
#include "platform/serial_port.hpp"
#include "uart_morvex/xmodem.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

pid_t spawn(const std::vector<std::string>& argv, int in_out) {
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in_out, STDIN_FILENO);
        dup2(in_out, STDOUT_FILENO);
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

void report(const char* name, double seconds, bool intact, std::size_t size) {
    std::printf("%-22s %8.3f s  %8.1f KiB/s  %s\n", name, seconds,
                static_cast<double>(size) / 1024.0 / seconds, intact ? "intact" : "DAMAGED");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::stoul(argv[1]) : 1u << 20;
    const fs::path dir = fs::temp_directory_path() / ("xmodem-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    std::string payload(size, '\0');
    std::mt19937 random(11);
    for (auto& c : payload) c = static_cast<char>(random() & 0xFF);
    std::ofstream("payload.bin", std::ios::binary) << payload;
    auto same = [&](const std::string& got) { return got.substr(0, size) == payload; };
    std::printf("XMODEM-1K over a pseudo-terminal pair, %zu bytes\n", size);

    {  // ours -> ours
        Pty pty;
        SerialPort port(pty.slave_path, 115200);
        FdStream master(pty.master);
        const auto start = Clock::now();
        auto sender = std::async(std::launch::async, [&] { return xmodem::send(port, payload); });
        std::string received;
        const bool ok = xmodem::receive(master, received) && sender.get();
        report("ours -> ours", seconds_since(start), ok && same(received), size);
    }
    {  // ours -> lrzsz rx
        Pty pty;
        FdStream master(pty.master);
        const auto start = Clock::now();
        const pid_t rx = spawn({"rx", "-c", "-b", "-q", "received-ours.bin"}, pty.slave);
        xmodem::SendOptions options;
        options.pause_after_ack = 500us;
        const bool sent = xmodem::send(master, payload, options);
        const bool ok = exited_well(rx) && sent;
        report("ours -> rx", seconds_since(start), ok && same(slurp("received-ours.bin")), size);
    }
    {  // lrzsz sx -k -> lrzsz rx
        Pty pty;
        const auto start = Clock::now();
        const pid_t rx = spawn({"rx", "-c", "-b", "-q", "received-sx.bin"}, pty.slave);
        const pid_t sx = spawn({"sx", "-k", "-b", "-q", "payload.bin"}, pty.master);
        const bool ok = exited_well(sx) & exited_well(rx);
        report("sx -k -> rx", seconds_since(start), ok && same(slurp("received-sx.bin")), size);
    }
    fs::current_path("/");
    fs::remove_all(dir);
    return 0;
}
