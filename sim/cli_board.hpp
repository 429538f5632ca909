#pragma once

#include <string>

struct CliBoardOptions {
    // Answer the version query as a board whose factory calibration was lost.
    bool ate_calibration_missing = false;
    int baud_rate = 115200;
};

// The radar firmware's command line: takes one received line at a time and gives the bytes
// the board sends back.
class CliBoard {
  public:
    explicit CliBoard(CliBoardOptions options) : options_(options) {}

    // `line` is a command without its line end.
    std::string answer(const std::string& line);

    int baud_rate() const { return options_.baud_rate; }
    bool sensor_running() const { return sensor_running_; }

  private:
    std::string version_report() const;

    CliBoardOptions options_;
    bool sensor_running_ = false;
};

inline constexpr const char* CLI_PROMPT = "radarDemo:/>";
