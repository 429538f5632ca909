#pragma once

#include <filesystem>
#include <string>

// A file system of `bytes` bytes (tmpfs) mounted on a folder for as long as it lives, so that a
// test can fill it up; root only. The folder is made where missing.
class SmallDisk {
  public:
    SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Takes up every byte left with a file of its own, which free_again() removes.
    void fill();
    void free_again();

  private:
    std::filesystem::path folder_;
    std::filesystem::path filler_;
};
