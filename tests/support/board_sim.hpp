#pragma once

#include "support/scratch_dir.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A virtual board (board-sim) started for one test and ended with it. Its console output goes
// to a log file beside its link, for a failing test to show.
class BoardSim {
  public:
    // Starts board-sim with `arguments` plus "--link <dir>/<name>" and waits for the link. The
    // command line's board takes its reset control socket at <dir>/<name>.control, away from
    // the one a board of the user's may have.
    // `launcher` comes in front of board-sim and must end in it, as `ip netns exec NS` does.
    BoardSim(const std::filesystem::path& dir, const std::string& name,
             std::vector<std::string> arguments, const std::vector<std::string>& launcher = {});
    ~BoardSim();
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    std::string link() const { return link_.string(); }
    std::string control() const { return control_.string(); }
    std::string log() const;
    // Kills it at once, as a board pulled off its cable goes: its end of the link vanishes.
    void unplug();

  private:
    pid_t pid_ = -1;
    std::filesystem::path link_;
    std::filesystem::path control_;
    std::filesystem::path log_;
};
