#include "restapi/streaming_setup.hpp"

#include "capture_terminal.hpp"
#include "eth_parser/eth_parser.hpp"
#include "platform/console.hpp"
#include "platform/logging.hpp"
#include "restapi/api_helpers.hpp"
#include "restapi/backend_state.hpp"
#include "restapi/core_control.hpp"
#include "restapi/request_values.hpp"
#include "visualizer_core.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Longer than the capture terminal's 0.5 s look at the marker, so the old one has ended.
constexpr auto TERMINAL_HANDOVER_PAUSE = 1s;
constexpr auto VERSION_PAUSE = 700ms;
// The capture path reaches the core only after this pause behind the header.
constexpr auto CAPTURE_HANDOVER_PAUSE = 1s;

// The current local date and time, as 2024-12-14 11:15:00.123456.
std::string local_time_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1'000'000;
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
    return std::string(stamp) + fraction;
}

// A value as the UI sent it, for the capture terminal to keep.
std::string as_sent(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The live view is an extra the page may ask for with exactly true; a setup that does not know
// of it, or sends anything else, streams as by default.
bool live_view(const Json& cfg_params) {
    const auto found = cfg_params.find("liveView");
    return found != cfg_params.end() && found->is_boolean() && found->get<bool>();
}

std::shared_ptr<PacketCaptureTerminal> make_capture_terminal(const Json& cfg_params) {
    return std::make_shared<PacketCaptureTerminal>(
        cfg_params.at("comPort").get<std::string>(), as_sent(cfg_params.at("baudRate")),
        cfg_params.at("ethernetPort").get<std::string>(), PacketCaptureTerminal::DEFAULT_HOST,
        live_view(cfg_params));
}

void start_capture_terminal(const Json& cfg_params) {
    if (!current_worker(&BackendState::PACKETTERMINAL)) {
        create_capture_marker();
        auto terminal = make_capture_terminal(cfg_params);
        replace_worker(&BackendState::PACKETTERMINAL, terminal);
        terminal->start();
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(CAPTURE_MARKER_FILE, ignored);
    std::this_thread::sleep_for(TERMINAL_HANDOVER_PAUSE);
    auto terminal = make_capture_terminal(cfg_params);
    replace_worker(&BackendState::PACKETTERMINAL, terminal);
    create_capture_marker();
    terminal->start();
}

std::string choose_config(const SetupRequest& request) {
    if (request.cfg_bypass) return *request.cfg_bypass;
    if (request.cfg_File) return read_config_file(*request.cfg_File);
    return VisualizerCore::generate_config(
        request.cfg_params.at("profileConfiguration").get<std::string>());
}

// Stops and joins the running parser, if any, and puts in a new one made for `config`, not
// started yet. When the text cannot be analysed, the stopped parser stays in the slot.
std::shared_ptr<eth_parser> replace_parser(VisualizerCore& core, const std::string& config,
                                           const Json& cfg_params) {
    if (auto previous = current_worker(&BackendState::ETH_PARSER);
        previous && previous->is_alive()) {
        previous->stop_eth(true);
        console_line(local_time_now());
        previous->join();
        console_line(local_time_now());
    }
    ConfigParams params = core._parseAndValidateConfigFile(config);
    auto parser = std::make_shared<eth_parser>(
        current_worker(&BackendState::WS), std::move(params),
        json_truthy(cfg_params.at("keepEthernetPacket")), json_truthy(cfg_params.at("checkCRC")),
        json_truthy(cfg_params.at("verifyCheckSum")), json_truthy(cfg_params.at("dcmpFrame")));
    // The map is an extra the page may ask for; a setup that does not know of it goes without.
    if (cfg_params.contains("rangeDoppler") && json_truthy(cfg_params.at("rangeDoppler"))) {
        parser->enable_range_doppler(frameChirpPattern(config));
    }
    parser->set_live_view(live_view(cfg_params));
    replace_worker(&BackendState::ETH_PARSER, parser);
    return parser;
}

}  // namespace

SetupRequest read_setup_request(const Json& body) {
    SetupRequest request;
    request.cfg_params = body.at("cfg_params");
    request.cfg_File = optional_text(body, "cfg_File");
    request.cfg_bypass = optional_text(body, "cfg_bypass");
    request.dataLoggingEnabled = json_truthy(request.cfg_params.at("dataLoggingEnabled"));
    return request;
}

void setup_streaming(const SetupRequest& request, SetupOutcome& outcome) {
    const Json& cfg_params = request.cfg_params;
    outcome = SetupOutcome{};
    _throw_exception_if_error([&] { return _restart_visualizer_core(cfg_params); });
    start_capture_terminal(cfg_params);

    std::shared_ptr<VisualizerCore> core = current_worker(&BackendState::VS_CORE);
    if (!core || !core->is_alive()) {
        outcome.error_msg = failed_connection_text(cfg_params);
        return;
    }
    backend_logger()->info("Visualizer Core Started");
    backend_logger()->info("Requesting for versions");
    std::this_thread::sleep_for(VERSION_PAUSE);
    outcome.versions = core->get_versions().first;

    const std::string config = choose_config(request);
    std::shared_ptr<eth_parser> parser = replace_parser(*core, config, cfg_params);
    auto [params, validation_error] = core->send_config(config);
    outcome.config_parameters = params;
    if (validation_error) outcome.error_msg = *validation_error;
    parser->start();

    core->set_config(config);
    std::optional<std::string> log_path;
    if (request.dataLoggingEnabled) log_path = _init_data_logging(*core).string();
    std::this_thread::sleep_for(CAPTURE_HANDOVER_PAUSE);
    core->set_dump(log_path);
}
