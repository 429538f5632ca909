#include "capture_terminal.hpp"

#include "platform/capture_terminals.hpp"
#include "platform/capture_tool_access.hpp"
#include "platform/console.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto MARKER_POLL = 500ms;
// A terminal takes a moment to close its window and end the capture in it.
constexpr auto TERMINAL_END_WAIT = 5s;
constexpr auto TERMINAL_END_POLL = 10ms;

constexpr const char* TERMINAL_PROGRAM = "xterm";

// The terminal runs a single word after "-e" through the user's own login shell, whatever
// language that speaks, so it gets several: a fixed script for a POSIX shell, with the values
// as the script's arguments, which no shell reads as code. The tool's filter words come before
// its other options, where a host beginning with "-" would be taken for one of them; the
// constructor refuses such a host.
constexpr const char* CAPTURE_SCRIPT =
    "printf '%s\\n' '\n Press CTRL+c to close this terminal \n\n' && "
    "sudo nice -n -20 tcpdump -i \"$1\" udp and host \"$2\" -w ./OutputPcap/output.pcap "
    "-B \"$3\" -s \"$4\" -C \"$5\" -p";
// Each packet reaches the file as it is captured: packet-buffered output, and packets handed
// over by the kernel one by one rather than in blocks, which at the board's rate come only
// every 60 ms or so (and after a second when it streams slowly).
constexpr const char* LIVE_VIEW_OPTION = " -U --immediate-mode";

// One word of the capture filter naming a host: a name or an address (with a zone after "%"),
// never an option of the tool nor more of the filter language.
bool is_capture_host(std::string_view host) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view(".:-_%").find(c) != std::string_view::npos;
    };
    return !host.empty() && host.front() != '-' && std::all_of(host.begin(), host.end(), allowed);
}

// Like "rm -rf ./OutputPcap/*": entries beginning with a dot stay, nothing stops the rest.
void empty_folder(const fs::path& folder) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().starts_with('.')) continue;
        fs::remove_all(entry.path(), ignored);
    }
}

void prepare_capture_folder() {
    if (fs::exists(CAPTURE_FOLDER)) {
        empty_folder(CAPTURE_FOLDER);
    } else {
        fs::create_directories(CAPTURE_FOLDER);
    }
    // Without these rights the tool fails in its window with "Permission denied"; the user
    // sees that there, so a failure here only explains it on our console.
    try {
        let_capture_tool_write(CAPTURE_FOLDER);
    } catch (const std::exception& failure) {
        console_line("Capture folder not made writable for the capture tool:", failure.what());
    }
}

// True once the terminal (our child) has ended; it is reaped then.
bool has_ended(pid_t pid) {
    int status = 0;
    pid_t result;
    while ((result = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return result != 0;
}

}  // namespace

void create_capture_marker() {
    const fs::path marker = CAPTURE_MARKER_FILE;
    std::error_code error;
    fs::create_directories(marker.parent_path(), error);
    std::ofstream file(marker, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error(std::string("cannot create ") + CAPTURE_MARKER_FILE + ": " +
                                 std::strerror(errno));
}

PacketCaptureTerminal::PacketCaptureTerminal(std::string comport_, std::string baudrate_,
                                             std::string ehtport, std::string hostId_,
                                             bool liveView_)
    : comport(std::move(comport_)),
      baudrate(std::move(baudrate_)),
      ethport(std::move(ehtport)),
      hostId(std::move(hostId_)),
      liveView(liveView_) {
    if (!is_capture_host(hostId))
        throw std::invalid_argument("The capture host '" + hostId +
                                    "' is not a host name or address");
    prepare_capture_folder();
}

void PacketCaptureTerminal::start() {
    if (started_.exchange(true)) throw std::logic_error("a capture terminal runs only once");
    thread_.start([this] { run(); });
}

std::vector<std::string> PacketCaptureTerminal::terminal_command() const {
    const std::string script = std::string(CAPTURE_SCRIPT) + (liveView ? LIVE_VIEW_OPTION : "");
    return {TERMINAL_PROGRAM, "-e",   "sh",       "-c",       script,       "sh",
            ethport,          hostId, buffersize, packetsize, packetperfile};
}

std::optional<pid_t> PacketCaptureTerminal::processPid() const {
    const pid_t pid = process_pid_.load();
    if (pid <= 0) return std::nullopt;
    return pid;
}

std::optional<pid_t> PacketCaptureTerminal::runTcpDump() {
    try {
        DetachedProcess terminal = spawn_detached(terminal_command());
        pipes_ = std::move(terminal.pipes);
        return terminal.pid;
    } catch (const std::exception& failure) {
        console_line("Exception Occure while runnning the packet capturing terminal");
        console_line("Error is mention as", failure.what());
        return std::nullopt;
    }
}

bool PacketCaptureTerminal::main() {
    const std::optional<pid_t> pid = runTcpDump();
    if (!pid) return false;
    // So that the next start of the program ends this window if we never get to.
    register_capture_terminal(*pid);
    process_pid_ = *pid;
    console_line("Process pid:", *pid);
    return true;
}

void PacketCaptureTerminal::run() {
    // Without a terminal there is nothing to wait for or to close.
    if (!main()) return;
    bool window_seen_ended = false;
    while (fs::exists(CAPTURE_MARKER_FILE)) {
        if (!window_seen_ended && window_ended()) {
            window_seen_ended = true;
            report_early_end();
        }
        std::this_thread::sleep_for(MARKER_POLL);
    }
    killed();
}

bool PacketCaptureTerminal::window_ended() {
    const std::optional<pid_t> pid = processPid();
    if (!pid || !has_ended(*pid)) return false;
    window_reaped_ = true;
    return true;
}

void PacketCaptureTerminal::report_early_end() const {
    // A window that closes on its own takes the tool's last words with it (a refused sudo, a
    // wrong interface, a killed tcpdump); without this line the only sign would be the
    // parser giving up on files that never come.
    console_line("Capture window", *processPid(),
                 "ended while the capture was to go on: the capture tool (sudo nice tcpdump on " +
                     ethport + ") stopped or could not start; no new capture files will come");
}

void PacketCaptureTerminal::killed() {
    const std::optional<pid_t> pid = processPid();
    if (!pid) return;
    if (!window_reaped_ && !has_ended(*pid)) {
        kill(*pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + TERMINAL_END_WAIT;
        while (!has_ended(*pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(TERMINAL_END_POLL);
    }
    pipes_.close();
}
