/*
 * Runs the board's command-line exchanges for the visualizer. run(), on the core's thread, opens a
 * serial_interface worker over the two shared queues, marks the core ready and keeps handing it
 * the capture path until the worker dies or stop is set. The exchange methods, on the caller's
 * thread, first wait for that readiness and clear data_from_device. They then write through
 * data_to_device or straight to the worker, sleep a fixed CoreTimings pause, and take whatever
 * arrived by then as the reply. Configuration lines and their framing are echoed to the UI through
 * the WebSocket queue when a server was given.
 */
#include "visualizer_core.hpp"

#include "capture_terminal.hpp"
#include "platform/console.hpp"
#include "platform/text_encoding.hpp"
#include "platform/text_pieces.hpp"
#include "version_reply.hpp"
#include "websocket_server.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// A synchronised relay gets ten attempts and a queued one four; an attempt that brings no reply is
// simply repeated.
constexpr int SYNCHRONISED_ATTEMPTS = 10;
constexpr int QUEUED_ATTEMPTS = 4;
// Synchronised commands go out in pieces of this many characters, and each piece must be taken by
// the board within write_wait.
constexpr std::size_t SYNCHRONISED_PIECE_CHARS = 6;

const char* const ECHO_RULE =
    "% ****************************************************************\n";

// The two built-in profiles differ only in the lines that set the chirp length, the frame
// and the processing chain.
std::string profile_text(const std::array<const char*, 17>& commands) {
    // The text opens with an empty line and puts a blank line between commands, ending with a
    // single newline: "\nsensorStop\n\nflushCfg\n…\nsensorStart\n".
    std::string text = "\n";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        text += commands[i];
        text += i + 1 < commands.size() ? "\n\n" : "\n";
    }
    return text;
}

std::array<const char*, 17> profile_commands(const char* profile, const char* frame,
                                             const char* proc_chain) {
    return {"sensorStop",
            "flushCfg",
            "dfeDataOutputMode 1",
            "channelCfg 15 15 0 0 0",
            "adcCfg 2 0",
            "adcbufCfg -1 1 0 1 1",
            "lowPower 0 0",
            profile,
            "chirpCfg 0 5 0 0 0 0 0 15",
            frame,
            "compressionCfg -1 1 0 0.5 8",
            "intfMitigCfg -1 15 18",
            proc_chain,
            "adcDataDitherCfg 0 0 1",
            "analogMonitor 0 0 0",
            "calibData 0 0 0",
            "sensorStart"};
}

}  // namespace

VisualizerCore::VisualizerCore(std::string com_port_name, int baud_rate,
                               std::optional<std::string> dump_file,
                               std::shared_ptr<WebSocketServer> websocket, CoreTimings timings)
    : com_port(std::move(com_port_name)),
      baudrate(baud_rate),
      timings_(timings),
      websocket_(std::move(websocket)),
      dump_(std::move(dump_file)) {}

VisualizerCore::~VisualizerCore() {
    stop_ = true;
    join();
}

void VisualizerCore::start() {
    thread_.start([this] { run(); });
}

void VisualizerCore::run() {
    set_ready(false);
    std::string name = com_port;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The comparison ignores case, so "VIRTUAL" also skips the serial link, and the core then
    // never becomes ready.
    if (name == "virtual") return;

    console_line("Connecting to Device...");
    auto worker =
        std::make_shared<serial_interface>(com_port, baudrate, data_from_device, data_to_device);
    {
        // The worker is published before open(), and it stays published when opening fails.
        std::lock_guard lock(dataport_mutex_);
        dataport_ = worker;
    }
    worker->open();
    // After a failed open the thread ends with ready false, so each exchange first waits the full
    // ready_wait.
    if (!worker->is_open()) return;

    worker->start();
    set_ready(true);
    keep_worker_going(*worker);

    console_line("Stopping Serial thread");
    worker->stop();
    worker->join();
    std::error_code ignored;
    // The error code keeps a missing marker file from throwing.
    std::filesystem::remove(CAPTURE_MARKER_FILE, ignored);
    console_line("Visualizer Core Stopped");
    set_ready(false);
}

void VisualizerCore::keep_worker_going(serial_interface& worker) {
    while (worker.is_alive() && !stop_) {
        // The capture path is reread on every poll, so set_dump reaches the running worker within
        // one dump_poll.
        worker.set_dump(dump());
        std::this_thread::sleep_for(timings_.dump_poll);
    }
}

void VisualizerCore::set_ready(bool ready) {
    {
        std::lock_guard lock(ready_mutex_);
        ready_ = ready;
    }
    ready_changed_.notify_all();
}

bool VisualizerCore::is_core_ready() const {
    std::lock_guard lock(ready_mutex_);
    return ready_;
}

void VisualizerCore::wait_ready() {
    std::unique_lock lock(ready_mutex_);
    // This returns after ready_wait even when the core never became ready, and the exchange goes
    // on regardless.
    ready_changed_.wait_for(lock, timings_.ready_wait, [this] { return ready_; });
}

std::optional<std::string> VisualizerCore::dump() const {
    std::lock_guard lock(dump_mutex_);
    return dump_;
}

void VisualizerCore::set_dump(std::optional<std::string> path) {
    std::lock_guard lock(dump_mutex_);
    dump_ = std::move(path);
}

std::string VisualizerCore::config() const {
    std::lock_guard lock(text_mutex_);
    return config_;
}

void VisualizerCore::set_config(std::string text) {
    std::lock_guard lock(text_mutex_);
    config_ = std::move(text);
}

std::string VisualizerCore::version() const {
    std::lock_guard lock(text_mutex_);
    return version_;
}

void VisualizerCore::set_version(std::string text) {
    std::lock_guard lock(text_mutex_);
    version_ = std::move(text);
}

std::shared_ptr<serial_interface> VisualizerCore::Dataport() const {
    std::lock_guard lock(dataport_mutex_);
    return dataport_;
}

void VisualizerCore::_send_to_ui(const std::string& text) {
    if (websocket_) websocket_->data_to_send().put(Json{{"config_output", text}});
}

std::string VisualizerCore::take_reply() {
    std::string bytes;
    while (auto chunk = data_from_device.try_get()) bytes += *chunk;
    return bytes;
}

ConfigParams VisualizerCore::_parseAndValidateConfigFile(const std::string& config) {
    return parseConfigs(config);
}

std::pair<ConfigParams, std::optional<std::string>> VisualizerCore::send_config(
    const std::string& config) {
    wait_ready();
    ConfigParams params = _parseAndValidateConfigFile(config);
    // Clearing first keeps earlier board output out of the reply read after the last line.
    data_from_device.clear();

    _send_to_ui(ECHO_RULE);
    _send_to_ui("% Configuration Start\n");
    _send_to_ui(std::string(ECHO_RULE) + "\n");
    // Empty lines are skipped; every other line goes to the board with "\n", is echoed with a
    // blank line after it, and is followed by line_pause.
    for (const std::string& line : split(config, '\n')) {
        if (line.empty()) continue;
        data_to_device.put(line + "\n");
        _send_to_ui(line + "\n\n");
        std::this_thread::sleep_for(timings_.line_pause);
    }

    std::string reply = take_reply();
    // A reply that is not valid UTF-8 is printed as empty.
    if (!is_valid_utf8(reply)) reply.clear();
    console_line("Device Response:\n", reply);

    _send_to_ui(ECHO_RULE);
    _send_to_ui("% Configuration End\n");
    _send_to_ui(std::string(ECHO_RULE) + "\n");
    return {params, std::nullopt};
}

std::pair<VisualizerCore::Versions, std::optional<std::string>> VisualizerCore::get_versions() {
    wait_ready();
    data_from_device.clear();
    data_to_device.put("version\r\n");
    std::this_thread::sleep_for(timings_.version_wait);

    VersionReply reply = read_version_reply(take_reply());
    // Versions holds a string only when the calibration-missing text was found.
    if (reply.versions.is_string()) console_line(ATE_CALIBRATION_MISSING);
    if (reply.version_text) set_version(*reply.version_text);
    return {reply.versions, reply.demo};
}

std::string VisualizerCore::send_command(const std::string& cmd, bool synchonized_send) {
    wait_ready();
    data_from_device.clear();
    std::string result;
    // Trace of a queued relay with replies "x", none, "x", none: "x" sets "Error", the silent
    // attempt retries, and after four attempts "Error" is returned. Any reply holding "Done"
    // returns at once.
    int attempts = synchonized_send ? SYNCHRONISED_ATTEMPTS : QUEUED_ATTEMPTS;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        Attempt outcome =
            synchonized_send ? synchronised_attempt(cmd, attempt) : queued_attempt(cmd);
        // A command the board stopped taking ends the relay; result keeps what earlier attempts
        // set.
        if (!outcome.written) break;
        if (!outcome.reply) continue;
        if (outcome.reply->find("Done") != std::string::npos) return latin1_to_utf8(*outcome.reply);
        result = "Error";
    }
    return result;
}

// Writes the command in between the board's own transmissions, bypassing the worker's queue.
VisualizerCore::Attempt VisualizerCore::synchronised_attempt(const std::string& cmd, int attempt) {
    std::shared_ptr<serial_interface> worker = Dataport();
    if (!worker) throw std::runtime_error("no serial link to the device on " + com_port);
    // A board that is not sending yields written true with no reply, which counts as an attempt
    // without a reply.
    if (!worker->wait_for_received_chunk(timings_.received_chunk_wait)) return {};
    console_line("Command to device : " + cmd, "Attempt " + std::to_string(attempt));
    for (const std::string& piece : utf8_pieces(cmd, SYNCHRONISED_PIECE_CHARS)) {
        if (!worker->write_direct(piece, timings_.write_wait)) {
            console_line("The device on", com_port, "took no more of the command");
            return {.written = false, .reply = std::nullopt};
        }
    }
    std::this_thread::sleep_for(timings_.reply_wait);
    return collect_reply();
}

VisualizerCore::Attempt VisualizerCore::queued_attempt(const std::string& cmd) {
    // The command is queued exactly as given; no line ending is added here.
    data_to_device.put(cmd);
    std::this_thread::sleep_for(timings_.reply_wait);
    return collect_reply();
}

VisualizerCore::Attempt VisualizerCore::collect_reply() {
    // When nothing arrived during reply_wait, the attempt counts as written with no reply.
    if (data_from_device.empty()) return {};
    return {.written = true, .reply = take_reply()};
}

std::string VisualizerCore::generate_config(const std::string& motion) {
    if (motion == "fft_1x_mode_ddm")
        return profile_text(
            profile_commands("profileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 0 0 36",
                             "frameCfg 0 5 128 0 256 50 1 0", "procChainCfg 1 0 530 0 1"));
    if (motion == "fft_2x_mode_ddm")
        return profile_text(
            profile_commands("profileCfg 0 77 3.5 3.5 23 0 0 19.53125 0 768 40000 0 0 36",
                             "frameCfg 0 5 128 0 768 50 1 0", "procChainCfg 1 1 6 0 1"));
    // Any other motion name gives empty text.
    return "";
}
