#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The packaged program (build/visualizer.run) started as a user would, in a working directory
// of the test's, its console output (both streams) in console.txt there. Ended with SIGTERM
// unless it has ended by itself.
class VisualizerRun {
  public:
    // Starts it with `arguments` and waits until it has found its port.
    VisualizerRun(const std::filesystem::path& working_directory,
                  const std::vector<std::string>& arguments);
    ~VisualizerRun();
    VisualizerRun(const VisualizerRun&) = delete;
    VisualizerRun& operator=(const VisualizerRun&) = delete;

    int port() const { return port_; }
    // Its process id; -1 once it has ended and been collected.
    pid_t pid() const { return pid_; }
    httplib::Client client() const;
    // What it has written so far, with a last line saying how it ended once it has.
    std::string console() const;

    // Its exit status once it has ended; nothing when it still runs after `timeout`, or ended
    // by a signal.
    std::optional<int> wait_for_end(std::chrono::milliseconds timeout);

  private:
    std::string end_note() const;

    std::filesystem::path console_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// True once the child process `pid` has ended (and been reaped) within `timeout`.
bool child_ended_within(pid_t pid, std::chrono::milliseconds timeout);
