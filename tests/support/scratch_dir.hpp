#pragma once

#include <filesystem>
#include <string>

// A fresh directory under the system's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes a file of `size` bytes of a fixed pseudo-random pattern (seeded by `seed`) and
    // returns its path.
    std::string make_file(const std::string& name, std::size_t size, unsigned seed = 1) const;
    std::string write_text(const std::string& name, const std::string& text) const;

  private:
    std::filesystem::path path_;
};

// Makes `dir` the working directory for as long as it lives, then goes back.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

// The whole content of a file, empty when it does not exist.
std::string file_content(const std::filesystem::path& path);
