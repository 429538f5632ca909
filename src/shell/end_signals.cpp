#include "shell/end_signals.hpp"

#include "capture_terminal.hpp"
#include "platform/capture_terminals.hpp"
#include "platform/console.hpp"
#include "platform/logging.hpp"
#include "platform/program_end.hpp"
#include "restapi/core_control.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Written only by the handler, which may do nothing but async-signal-safe calls.
int signal_pipe[2] = {-1, -1};
std::atomic<bool> ending{false};

void on_end_signal(int signal_number) {
    if (ending.exchange(true)) _exit(128 + signal_number);
    const unsigned char number = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const auto written = write(signal_pipe[1], &number, 1);
}

// What one signal makes the program do before it ends; its exit status is 128 + the signal.
void end_after_signal(int signal_number) {
    const std::string name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
    root_logger()->info("Ending on {}", name);
    std::error_code ignored;
    std::filesystem::remove(CAPTURE_MARKER_FILE, ignored);
    end_registered_capture_terminals();
    const std::string failure = _stop_visualizer_core();
    if (!failure.empty()) root_logger()->error("The core did not stop: {}", failure);
    end_program(128 + signal_number);
}

void wait_for_signal() {
    unsigned char number = 0;
    ssize_t got;
    while ((got = read(signal_pipe[0], &number, 1)) < 0 && errno == EINTR) {
    }
    if (got == 1) end_after_signal(number);
}

}  // namespace

void end_on_signals() {
    if (pipe2(signal_pipe, O_CLOEXEC) != 0) {
        // The signals keep their default action: the program still ends, only less tidily.
        root_logger()->error("Cannot watch for SIGTERM and SIGINT: {}", std::strerror(errno));
        return;
    }
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    // Handlers do not survive exec: started programs get the default action back.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::thread(wait_for_signal).detach();
}
