/*
 * Runs the start-up steps as child processes. It frees the two default ports with fuser, ends the
 * capture terminals that an earlier run registered, and checks for xterm with which before
 * installing it through apt-get.
 */
#include "shell/startup_cleanup.hpp"

#include "platform/capture_terminals.hpp"
#include "platform/child_process.hpp"
#include "platform/console.hpp"

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

void free_default_ports() {
    run_process({"sudo", "fuser", "-k", "6974/tcp"});
    run_process({"sudo", "fuser", "-k", "6969/tcp"});
}

void end_earlier_capture_terminals() {
    end_registered_capture_terminals();
}

bool installXterm() {
    console_line("Checking for Xterm terminal...");
    std::this_thread::sleep_for(300ms);
    SpawnOptions quiet;
    quiet.capture_output = true;
    // Output is captured, so only the exit status of which decides; 0 means xterm was found on the
    // path.
    if (run_process({"which", "xterm"}, quiet).exit_status == 0) {
        console_line("Xterm already installed");
        return true;
    }
    console_line("Xterm terminal not found...");
    std::this_thread::sleep_for(300ms);
    console_line("Installing Xterm terminal...");
    std::this_thread::sleep_for(500ms);
    run_process({"sudo", "apt-get", "install", "xterm"});
    return true;
}
