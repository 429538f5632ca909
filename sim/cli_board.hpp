#pragma once

#include "sensor_stream.hpp"

#include <functional>
#include <string>
#include <vector>

struct CliBoardOptions {
    // Answer the version query as a board whose factory calibration was lost.
    bool ate_calibration_missing = false;
    int baud_rate = 115200;
};

// The radar firmware's command line: takes one received line at a time and gives the bytes
// the board sends back. It keeps the configuration commands received since the last
// "flushCfg"; with a sensor stream, "sensorStart" streams what they configure.
class CliBoard {
  public:
    explicit CliBoard(CliBoardOptions options, SensorStream* stream = nullptr)
        : options_(options), power_on_(options), stream_(stream) {}

    // `line` is a command without its line end.
    std::string answer(const std::string& line);

    // The board starts again as after power-on: sensor stopped, configuration forgotten, the
    // UART at its first speed. Tells the reset listener, then gives the start-up text that the
    // board prints on its UART.
    std::string reset();
    // Called on every reset, for what runs beside the command line (the data stream).
    void on_reset(std::function<void()> listener) { reset_listener_ = std::move(listener); }

    int baud_rate() const { return options_.baud_rate; }
    bool sensor_running() const { return sensor_running_; }
    // The configuration commands received since start-up, the last "flushCfg" or reset.
    const std::vector<std::string>& configuration() const { return configuration_; }

  private:
    std::string version_report() const;
    // The reply's status line: "Done", or the reason the sensor cannot start.
    std::string start_sensor();
    std::string configuration_text() const;

    CliBoardOptions options_;
    const CliBoardOptions power_on_;
    SensorStream* stream_;
    bool sensor_running_ = false;
    std::vector<std::string> configuration_;
    std::function<void()> reset_listener_;
};

inline constexpr const char* CLI_PROMPT = "radarDemo:/>";
