#pragma once

#include "support/board_sim.hpp"

// The virtual board's serial bootloader (board-sim --mode bootloader) for one test. Tests read
// its log to see the commands it carried out.
class VirtualBootloader : public BoardSim {
  public:
    VirtualBootloader(const std::filesystem::path& dir, const std::string& name,
                      std::vector<std::string> arguments)
        : BoardSim(dir, name, with_mode(std::move(arguments))) {}

  private:
    static std::vector<std::string> with_mode(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--mode", "bootloader"});
        return arguments;
    }
};
