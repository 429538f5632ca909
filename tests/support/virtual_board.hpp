#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// The virtual board (board-sim) serving its command line on a pseudo-terminal linked at `link`.
class VirtualBoard {
  public:
    explicit VirtualBoard(std::filesystem::path link, std::vector<std::string> options = {});
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    const std::filesystem::path& link() const { return link_; }

  private:
    std::filesystem::path link_;
    pid_t pid_ = -1;
};
