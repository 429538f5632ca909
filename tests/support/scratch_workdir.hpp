#pragma once

#include "support/scratch_dir.hpp"

#include <filesystem>
#include <string>

// A scratch folder that is the working directory while it lives, with helpers to fill it.
class ScratchWorkdir {
  public:
    ScratchWorkdir() : cwd_(dir_.path()) {}

    const std::filesystem::path& path() const { return dir_.path(); }
    // A file of `size` bytes of a fixed pseudo-random pattern chosen by `seed`; its path.
    std::string make_file(const std::string& name, std::size_t size, unsigned seed = 1) const;
    std::string write_text(const std::string& name, const std::string& text) const;

  private:
    ScratchDir dir_;
    WorkingDirectory cwd_;
};
