#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A virtual board (board-sim) started for one test and ended with it. Its console output goes
// to a log file beside its link, for a failing test to show.
class BoardSim {
  public:
    // Starts board-sim with `arguments` plus "--link <dir>/<name>" and waits for the link.
    BoardSim(const std::filesystem::path& dir, const std::string& name,
             std::vector<std::string> arguments);
    ~BoardSim();
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    std::string link() const { return link_.string(); }
    std::string log() const;

  private:
    pid_t pid_ = -1;
    std::filesystem::path link_;
    std::filesystem::path log_;
};

// A fresh folder under the system's temporary folder that the test runs in; removed afterwards.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file of `size` bytes of a fixed pseudo-random pattern (seeded by `seed`).
    std::string make_file(const std::string& name, std::size_t size, unsigned seed = 1) const;
    std::string write_text(const std::string& name, const std::string& text) const;

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

std::string read_file_bytes(const std::filesystem::path& path);
