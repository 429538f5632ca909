// Entry point: start-up in its fixed order, then the HTTP server that hosts the browser UI and
// the REST resources. The process ends when the UI closes it, on SIGTERM or SIGINT (after
// ending its capture and its core), or when the server fails.

#include "platform/console.hpp"
#include "platform/logging.hpp"
#include "platform/paths.hpp"
#include "platform/program_end.hpp"
#include "platform/resource_bundle.hpp"
#include "restapi/backend_state.hpp"
#include "restapi/route_table.hpp"
#include "shell/browser_launch.hpp"
#include "shell/command_line.hpp"
#include "shell/decompression_library.hpp"
#include "shell/end_signals.hpp"
#include "shell/free_port.hpp"
#include "shell/main_js_patch.hpp"
#include "shell/run_log.hpp"
#include "shell/startup_cleanup.hpp"
#include "shell/ui_host.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Both folders start as the executable's directory, found through /proc/self/exe; if
// unpack_own_bundle yields a folder, resources come from there and packaged is set.
AppPaths locate_folders() {
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    AppPaths paths{executable.parent_path(), executable.parent_path(), false};
    if (auto unpacked = unpack_own_bundle()) {
        paths.resource_folder = *unpacked;
        paths.packaged = true;
    }
    return paths;
}

void create_api(UiHost& host) {
    build_api(host.api());
    host.add_ui_route();
}

// The chosen port is recorded in backend_state and written into the UI folder's main.js before the
// server thread is started.
void webserver_main(UiHost& host, const InputArguments& arguments) {
    auto log = root_logger();
    log->info("Searching for free port ...");
    const auto [ip, port] = get_free_port(arguments.ip, arguments.port);
    log->info("Free port found at {}", port);
    {
        auto& state = backend_state();
        // page_server belongs to the shared backend state, so it is set only while holding that
        // state's mutex.
        std::lock_guard lock(state.mutex);
        state.page_server = ServerAddress{ip, port};
    }
    update_main_js(host.ui_folder(), port);

    // Static atomics let the detached thread report its end and failure without touching locals of
    // this frame, and the polling loop below reads them.
    static std::atomic<bool> server_ended{false};
    static std::atomic<bool> server_failed{false};
    // ip and port are copied into the thread, while host is captured by reference; main keeps it
    // alive through its unique_ptr.
    std::thread([&host, ip = ip, port = port] {
        if (!host.start_webserver(ip, port)) {
            console_line("WebServer could not listen on " + ip + ":" + std::to_string(port));
            server_failed = true;
        }
        server_ended = true;
    }).detach();

    if (!arguments.skip_browser) {
        // The one-second wait comes before the browser is launched, and a browser that cannot be
        // started is only logged, not fatal.
        std::this_thread::sleep_for(1s);
        try {
            start_webbrowser(ip, port);
        } catch (const std::exception& failure) {
            log->error("{}", failure.what());
        }
    }
    while (!server_ended) std::this_thread::sleep_for(100ms);
    // The loop polls every 100 ms until the server thread returns; the exit status is 1 only when
    // the server could not listen.
    end_program(server_failed ? 1 : 0);
}

void parse_and_process_input_arguments(CLI::App& parser, InputArguments& arguments, UiHost& host,
                                       int argc, char** argv) {
    // A status returned by the parser ends the program with that status before the API is built or
    // the server started.
    if (auto status = parse_command_line(parser, argc, argv)) end_program(*status);
    create_api(host);
    webserver_main(host, arguments);
}

}  // namespace

int main(int argc, char** argv) {
    // With SIGPIPE ignored, writing to a peer that has closed its connection gives an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // The paths must be set first, because the UI host and the log setup below read them
        // through app_paths.
        set_app_paths(locate_folders());
    } catch (const std::exception& failure) {
        console_line("Cannot unpack the program's resources:", failure.what());
        end_program(1);
    }

    try {
        load_decompression_library(decompression_library_file());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        console_line("Error in Loading the Decompression script");
        console_line("Exiting......");
        end_program(1);
    }

    auto host = std::make_unique<UiHost>(app_paths().resource_folder / "ui");
    free_default_ports();
    end_earlier_capture_terminals();
    installXterm();
    try {
        setup_logging(app_paths().program_folder);
    } catch (const std::exception& failure) {
        // Nothing to log into yet: a folder `logs` that cannot be made, or a log file that
        // cannot be written, ends the start with its reason.
        std::fprintf(stderr, "Cannot set up the run log: %s\n", failure.what());
        end_program(1);
    }
    end_on_signals();

    CLI::App parser;
    InputArguments arguments;
    build_cli(parser, arguments);
    // An exception from parsing, building the API or starting the server is logged and ends the
    // program with status 1.
    try {
        parse_and_process_input_arguments(parser, arguments, *host, argc, argv);
    } catch (const std::exception& failure) {
        root_logger()->error("{}", failure.what());
        end_program(1);
    }
    end_program(0);
}
