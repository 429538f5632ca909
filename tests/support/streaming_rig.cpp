/*
 * Builds, in order, a network link, an X display, a simulated board, a visualizer run and a
 * push-channel client, and stops after the link when the link is not usable. Every request helper
 * goes through the run's HTTP client. The run's descendant processes are recorded in seen_ at
 * setup, at close and at destruction, so that teardown can send SIGTERM to any still alive once
 * the run object is gone. dir_ is the first member, so the scratch folder is destroyed last.
 */
#include "support/streaming_rig.hpp"

#include "support/wait_scale.hpp"

#include "const_parameters.hpp"
#include "support/served_host.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The first built-in profile streams a 150,000,000-byte capture file in about 9 s, which the
// parser reads once complete; sending it takes the board some 5 s.
constexpr int REQUEST_SECONDS = 120;

// A range profile arrives as a non-empty array whose first element has an "RX1" field.
bool is_profile(const Json& message) {
    return message.is_array() && !message.empty() && message[0].contains("RX1");
}

// Matches an object whose config_output text contains the line that ends the configuration.
bool ends_configuration(const Json& message) {
    return message.is_object() && message.contains("config_output") &&
           message["config_output"].get<std::string>().find("Configuration End") !=
               std::string::npos;
}

}  // namespace

// Each target is a range and a strength, which the constructor passes to the board as whole
// numbers, here "--target 20:4000" and "--target 100:1500".
const std::vector<Target> StreamingRig::TARGETS = {{20, 4000}, {100, 1500}};

StreamingRig::StreamingRig(const std::string& name) : link_(name) {
    // Without a link the constructor returns here, leaving display_ empty and board_, run_ and
    // push_ null, so only usable(), why_not() and the link and folder getters can be used.
    if (!link_.usable()) return;
    // Debian's tcpdump writes its files as its own user, which reaches ./OutputPcap from here.
    chmod(dir_.path().c_str(), 0711);
    display_.emplace();
    std::vector<std::string> board_options = {"--mode", "cli"};
    for (const Target& target : TARGETS) {
        board_options.push_back("--target");
        board_options.push_back(std::to_string(static_cast<int>(target.range_m)) + ":" +
                                std::to_string(static_cast<int>(target.strength)));
    }
    for (const auto& option : link_.stream_options()) board_options.push_back(option);
    // The link's stream options follow the targets on the board's command line.
    board_ = std::make_unique<BoardSim>(dir_.path(), "board", board_options, link_.launcher());
    run_ = std::make_unique<VisualizerRun>(
        dir_.path(),
        std::vector<std::string>{"--skip_browser", "--port", std::to_string(unused_port())});
    // The UI's first call starts the push channel.
    if (!run_->client().Get("/visualizer/api/version"))
        throw std::runtime_error("no version answer:\n" + run_->console());
    push_ = std::make_unique<PushClient>(constants::SERVER_IP, constants::WEBSOCKET_PORT);
}

StreamingRig::~StreamingRig() {
    // The push client is closed first, so the channel is gone before the program ends.
    push_.reset();
    if (run_ && run_->pid() > 0) {
        // A test that failed half-way: the capture window closes with its marker, and whatever
        // of the run is left goes with the program.
        for (const SeenProcess& process : descendants(run_->pid())) seen_.push_back(process);
        std::error_code ignored;
        fs::remove(dir_ / "tmp/test.sh", ignored);
    }
    run_.reset();
    for (const SeenProcess& process : seen_) {
        // still_runs skips processes that have already ended, so only the survivors are sent
        // SIGTERM.
        if (still_runs(process)) kill(process.pid, SIGTERM);
    }
}

Json StreamingRig::setup_request(bool keep_capture_files) const {
    // Only keepEthernetPacket depends on the argument. The other fields fix the board's link as
    // the command port at 115200 baud, the PC's interface as the Ethernet port and the profile
    // name, with data logging off and every check on.
    return {{"cfg_params",
             {{"comPort", board_->link()},
              {"baudRate", 115200},
              {"ethernetPort", link_.pc_interface},
              {"dataLoggingEnabled", false},
              {"profileConfiguration", "fft_1x_mode_ddm"},
              {"keepEthernetPacket", keep_capture_files},
              {"checkCRC", true},
              {"verifyCheckSum", true},
              {"dcmpFrame", false}}}};
}

Json StreamingRig::setup(const Json& request) {
    httplib::Client http = run_->client();
    // Setup answers only after the streaming has run, so the client's read timeout is raised to
    // REQUEST_SECONDS.
    http.set_read_timeout(REQUEST_SECONDS, 0);
    auto answer = http.Post("/visualizer/api/vs-core/setup-device", request.dump(), "text/plain");
    // Descendants are recorded whether or not an answer came, so processes started by a failed
    // setup are still ended in teardown.
    for (const SeenProcess& process : descendants(run_->pid())) seen_.push_back(process);
    if (!answer) {
        std::cerr << "setup request got no answer: " << httplib::to_string(answer.error()) << '\n';
        return Json(nullptr);
    }
    return Json::parse(answer->body);
}

std::string StreamingRig::send_to_board(const std::string& command) {
    auto answer = run_->client().Post(
        "/visualizer/api/send-to-device",
        Json{{"cmd_to_device", command}, {"synchonized_send", false}}.dump(), "text/plain");
    // Both a missing answer and an answer without "response" give an empty string.
    return answer ? Json::parse(answer->body).value("response", "") : "";
}

Json StreamingRig::close() {
    // Descendants are recorded before the exit request, while the program and its children can
    // still be found.
    for (const SeenProcess& process : descendants(run_->pid())) seen_.push_back(process);
    auto answer = run_->client().Get("/visualizer/api/exit-visualizer");
    return answer ? Json::parse(answer->body) : Json(nullptr);
}

std::vector<Json> StreamingRig::profiles_after_configuration(std::size_t count,
                                                             std::chrono::milliseconds timeout) {
    // One scaled deadline bounds the whole wait, because each next() call gets only the time that
    // is left.
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    std::vector<Json> profiles;
    bool configured = false;
    while (profiles.size() < count && left() > 0ms) {
        const auto message = push_->next(left());
        // A message that does not come in the time left ends the wait with the profiles collected
        // so far.
        if (!message) break;
        if (!configured) {
            // Every message before the end echo is dropped, profiles included, and the echo itself
            // is not counted. With a count of 2, the loop returns the first two profiles after the
            // echo.
            configured = ends_configuration(*message);
        } else if (is_profile(*message)) {
            profiles.push_back(*message);
        }
    }
    return profiles;
}
