#pragma once

#include "platform/json.hpp"

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>

class VisualizerCore;

// The visualizer core in the backend state: started on a serial port, stopped, fed a whole
// configuration and relaying single commands. The internal operations return "" on success
// and the failure's text otherwise.

std::string _stop_visualizer_core();
// Makes and starts a new core and waits until it is ready or has ended; a core already in the
// slot is left to the caller to stop first.
std::string _start_visualizer_core(const Json& cfg_params);
std::string _restart_visualizer_core(const Json& cfg_params);

// Writes a new frame-data log header from the version and configuration texts of the core that
// the request worked with (which a concurrent restart may have replaced in the slot meanwhile)
// and returns the file's absolute path.
std::filesystem::path _init_data_logging(const VisualizerCore& core);

// "Failed to connect serial port on {comPort}." with the "comPort" value as sent.
std::string failed_connection_text(const Json& cfg_params);

// The text under `key`; nothing when the key is missing or null.
std::optional<std::string> optional_text(const Json& body, const char* key);

// The whole configuration file as text, each "\r\n" or "\r" line end turned into "\n"; throws
// std::runtime_error when it cannot be read or is no UTF-8 text.
std::string read_config_file(const std::string& path);

inline constexpr const char* ATE_CALIBRATION_ERROR =
    "Valid ATE Calibration not available.Please refer to the \"Getting started with ATE \n"
    "                                           Calibration\" section in SDK documentation to "
    "load the ATE calibration.";
inline constexpr const char* DEVICE_VERSION_ERROR =
    "Failed to get device version. Please try restarting the device or reconnect the device.";

class StartBackendServerCore {
  public:
    static Json post(const httplib::Request& request);
};

class StopBackendServerCore {
  public:
    static Json get(const httplib::Request& request);
};

class SendConfig {
  public:
    static Json post(const httplib::Request& request);
};

class SendCommandToDevice {
  public:
    static Json post(const httplib::Request& request);
};
