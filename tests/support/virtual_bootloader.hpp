#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// The virtual board's serial bootloader (board-sim --mode bootloader) for one test. Its console
// goes to a log file beside its link, which tests read to see the commands it carried out.
class VirtualBootloader {
  public:
    // Starts board-sim with `arguments` plus "--link <dir>/<name>" and waits for the link.
    VirtualBootloader(const std::filesystem::path& dir, const std::string& name,
                      std::vector<std::string> arguments);
    ~VirtualBootloader();
    VirtualBootloader(const VirtualBootloader&) = delete;
    VirtualBootloader& operator=(const VirtualBootloader&) = delete;

    std::string link() const { return link_.string(); }
    std::string log() const;

  private:
    pid_t pid_ = -1;
    std::filesystem::path link_;
    std::filesystem::path log_;
};
