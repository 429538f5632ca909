#pragma once

#include "sensor_stream.hpp"

#include <string>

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
        : options_(options), stream_(stream) {}

    // `line` is a command without its line end.
    std::string answer(const std::string& line);

    int baud_rate() const { return options_.baud_rate; }
    bool sensor_running() const { return sensor_running_; }

  private:
    std::string version_report() const;
    // The reply's status line: "Done", or the reason the sensor cannot start.
    std::string start_sensor();

    CliBoardOptions options_;
    SensorStream* stream_;
    std::string configuration_;
    bool sensor_running_ = false;
};

inline constexpr const char* CLI_PROMPT = "radarDemo:/>";
