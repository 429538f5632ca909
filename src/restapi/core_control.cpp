/*
 * Serves the REST requests that drive the visualizer core kept in the backend state's VS_CORE
 * slot: starting or restarting it on a serial port, stopping it, sending it a configuration and
 * relaying commands. Every start and stop runs under the recursive core_changes lock, while the
 * slot itself is read and written under the state mutex. SendConfig takes the current core or
 * starts one, asks for versions, chooses a configuration text and sends it, then optionally writes
 * a log header before handing the log path to the core.
 */
#include "restapi/core_control.hpp"

#include "platform/console.hpp"
#include "platform/logging.hpp"
#include "platform/whole_file.hpp"
#include "restapi/api_frame.hpp"
#include "restapi/api_helpers.hpp"
#include "restapi/backend_state.hpp"
#include "restapi/request_values.hpp"
#include "visualizer_core.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The capture path reaches the core only after this pause behind the header.
constexpr auto CAPTURE_HANDOVER_PAUSE = 1s;

std::shared_ptr<VisualizerCore> current_core() {
    return current_worker(&BackendState::VS_CORE);
}

std::shared_ptr<WebSocketServer> current_push_server() {
    return current_worker(&BackendState::WS);
}

VisualizerCore::Versions request_versions(VisualizerCore& core, const std::string& com_port) {
    // The port names "COMx" and "VIRTUAL" never query the device. They answer a one-entry array,
    // so SendConfig treats them as a device that reported versions.
    if (com_port == "COMx") return Json::array({{{"label", "Simulation Mode"}, {"value", "Yes"}}});
    if (com_port == "VIRTUAL") return Json::array({{{"label", "Playback"}, {"value", "Yes"}}});
    return core.get_versions().first;
}

std::string choose_config(const std::optional<std::string>& bypass,
                          const std::optional<std::string>& file, const Json& cfg_params,
                          const VisualizerCore::Versions& versions) {
    // The choice runs in this order: a bypass text exactly as sent, even an empty one; then a
    // non-empty file path, read from disk; then a configuration generated from
    // "profileConfiguration", but only when the device reported versions.
    if (bypass) {
        console_line("cfg_bypass", *bypass);
        return *bypass;
    }
    if (file && !file->empty()) {
        console_line("cfg_File");
        return read_config_file(*file);
    }
    if (!versions.empty())
        return VisualizerCore::generate_config(
            cfg_params.at("profileConfiguration").get<std::string>());
    // This exception propagates out of SendConfig::post, which does not catch it.
    throw std::runtime_error("No configuration to send: the device reported no versions");
}

// The core in the slot, started first when the slot is empty. One hold of the lock covers the
// look and the start, so two requests on an empty slot share one core.
std::shared_ptr<VisualizerCore> core_or_start(const Json& cfg_params) {
    std::lock_guard changes(backend_state().core_changes);
    if (!current_core())
        _throw_exception_if_error([&] { return _start_visualizer_core(cfg_params); });
    return current_core();
}

void write_marker(std::ofstream& file, const char* marker) {
    file << "\n\n" << marker << "\n\n";
}

}  // namespace

std::string failed_connection_text(const Json& cfg_params) {
    return "Failed to connect serial port on " + cfg_params.at("comPort").get<std::string>() + ".";
}

std::optional<std::string> optional_text(const Json& body, const char* key) {
    auto found = body.find(key);
    if (found == body.end() || found->is_null()) return std::nullopt;
    return found->get<std::string>();
}

std::string read_config_file(const std::string& path) {
    const std::string raw = read_utf8_file(path);
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            text += raw[i];
            continue;
        }
        text += '\n';
        // The "\n" after a "\r" is skipped, so "a\r\nb\rc" becomes "a\nb\nc".
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    }
    return text;
}

std::string _stop_visualizer_core() {
    try {
        // Taken before the slot is read, so no start from another request can slip in between the
        // look and the join.
        std::lock_guard changes(backend_state().core_changes);
        console_line("Stopping VS Core");
        std::shared_ptr<VisualizerCore> core = current_core();
        if (!core) return "";
        core->set_stop(true);
        // The join happens without the state mutex held, so other requests can still read the slot
        // while this waits.
        core->join();
        {
            // A core that another request put in meanwhile is not this stop's to drop.
            BackendState& state = backend_state();
            std::lock_guard lock(state.mutex);
            if (state.VS_CORE == core) state.VS_CORE.reset();
        }
        console_line("VS Core Stopped");
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

std::string _start_visualizer_core(const Json& cfg_params) {
    try {
        std::string com_port = cfg_params.at("comPort").get<std::string>();
        // The simulated port "COMx" opens the port name "dump".
        std::string port_name = com_port == "COMx" ? "dump" : com_port;
        int baudrate = whole_number(cfg_params.at("baudRate"), "baudRate");
        auto core = std::make_shared<VisualizerCore>(port_name, baudrate, std::nullopt,
                                                     current_push_server());
        // Held from start through the readiness wait, so a stop or start from another request
        // waits until this core is in the slot and is either ready or ended.
        std::lock_guard changes(backend_state().core_changes);
        // Started before it is shown: whoever finds it in the slot may ask its thread at once.
        core->start();
        {
            BackendState& state = backend_state();
            std::lock_guard lock(state.mutex);
            state.VS_CORE = core;
        }
        while (core->is_alive() && !core->is_core_ready()) std::this_thread::sleep_for(10ms);
        // Also reached when the core ended before becoming ready. Callers tell the two cases apart
        // with is_alive.
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

std::string _restart_visualizer_core(const Json& cfg_params) {
    try {
        // The stop and the start run under one hold, so no other request can start a core between
        // them. The lock's recursion lets the inner calls take it again.
        std::lock_guard changes(backend_state().core_changes);
        _throw_exception_if_error(_stop_visualizer_core);
        _throw_exception_if_error([&] { return _start_visualizer_core(cfg_params); });
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

std::filesystem::path _init_data_logging(const VisualizerCore& core) {
    std::filesystem::path path = _generate_file_name("frameData", "log");
    // Truncates any existing file of that name.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const auto failure = [&] {
        return std::runtime_error("could not write frame-data log " + path.string() + ": " +
                                  std::strerror(errno));
    };
    if (!file) throw failure();
    write_marker(file, "<----------------[ VERSION INFO START ]---------------->");
    file << core.version();
    write_marker(file, "<-----------------[ VERSION INFO END ]----------------->");
    write_marker(file, "<-------------[ CONFIGURATION INFO START ]------------->");
    file << core.config();
    write_marker(file, "<--------------[ CONFIGURATION INFO END ]-------------->");
    write_marker(file, "<----------------[ DATA CAPTURE START ]---------------->");
    // Closing flushes the stream, and a write error that only shows up then is caught by the
    // second check.
    file.close();
    if (!file) throw failure();
    return path;
}

Json StartBackendServerCore::post(const httplib::Request& request) {
    try {
        // The push server is ensured first because a new core is given the current push server
        // when it is made.
        _throw_exception_if_error(_start_webserver);
        Json cfg_params = read_json_body(request).at("cfg_params");
        // Always a restart: any running core is stopped and joined before the new one opens the
        // port.
        _throw_exception_if_error([&] { return _restart_visualizer_core(cfg_params); });
        std::shared_ptr<VisualizerCore> core = current_core();
        // Needed because _start_visualizer_core also returns "" when the core ended before
        // becoming ready.
        if (!core || !core->is_alive())
            throw std::runtime_error(failed_connection_text(cfg_params));
        backend_logger()->info("Visualizer Core Started");
        return {{"response", ""}};
    } catch (const std::exception& failure) {
        return {{"response", failure.what()}};
    }
}

Json StopBackendServerCore::get(const httplib::Request&) {
    try {
        _throw_exception_if_error(_stop_visualizer_core);
        return {{"response", ""}};
    } catch (const std::exception& failure) {
        return {{"response", failure.what()}};
    }
}

Json SendConfig::post(const httplib::Request& request) {
    Json body = read_json_body(request);
    backend_logger()->debug("Setup Parameters : {}", body.dump(4));
    const Json& cfg_params = body.at("cfg_params");
    std::optional<std::string> cfg_file = optional_text(body, "cfg_File");
    std::optional<std::string> cfg_bypass = optional_text(body, "cfg_bypass");
    bool logging = json_truthy(cfg_params.at("dataLoggingEnabled"));

    // Unlike StartBackendServerCore, this reuses an existing core as it is and starts one only
    // when the slot is empty. A start failure propagates out of this method.
    std::shared_ptr<VisualizerCore> core = core_or_start(cfg_params);

    Json versions = nullptr;
    Json config_parameters = nullptr;
    Json error = nullptr;
    if (!core || !core->is_alive()) {
        error = failed_connection_text(cfg_params);
    } else {
        backend_logger()->info("Visualizer Core Running");
        backend_logger()->info("Requesting for versions");
        versions = request_versions(*core, cfg_params.at("comPort").get<std::string>());
        // An array means versions were read. A string is answered with the ATE calibration text,
        // and anything else with the device version text.
        if (versions.is_array()) {
            std::string config = choose_config(cfg_bypass, cfg_file, cfg_params, versions);
            auto [params, validation_error] = core->send_config(config);
            config_parameters = params;
            // A validation error is reported, but the configuration is still stored in the core
            // and logging is still set up.
            if (validation_error) error = *validation_error;
            core->set_config(config);
            std::optional<std::string> log_path;
            if (logging) log_path = _init_data_logging(*core).string();
            std::this_thread::sleep_for(CAPTURE_HANDOVER_PAUSE);
            core->set_dump(log_path);
        } else if (versions.is_string()) {
            error = ATE_CALIBRATION_ERROR;
        } else {
            error = DEVICE_VERSION_ERROR;
        }
    }
    // Fields that were never reached stay JSON null; for example, both versions and
    // config_parameters are null when the core is not alive.
    return {{"versions", versions}, {"config_parameters", config_parameters}, {"error_msg", error}};
}

Json SendCommandToDevice::post(const httplib::Request& request) {
    std::string response;
    try {
        Json body = read_json_body(request);
        std::string cmd = body.at("cmd_to_device").get<std::string>();
        bool synchonized_send = json_truthy(body.at("synchonized_send"));
        std::shared_ptr<VisualizerCore> core = current_core();
        // Commands never start a core. Without a live core, the fixed failure text is answered.
        if (!core || !core->is_alive())
            throw std::runtime_error("Device Command Failed! Error on Server side");
        response = core->send_command(cmd, synchonized_send);
    } catch (const std::exception& failure) {
        response = failure.what();
    }
    return {{"response", response}};
}
