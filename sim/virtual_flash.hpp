#pragma once

#include "uart_morvex/transfer_format.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// A flash (or eMMC) device kept in a file: erased bytes read 0xFF, writes past the current end
// grow the file, and nothing may reach past `capacity`.
class VirtualFlash {
  public:
    VirtualFlash(std::string image_path, std::uint64_t capacity);

    std::uint32_t write(std::uint64_t offset, std::string_view data, bool verify);
    std::uint32_t erase(std::uint64_t offset, std::uint64_t size);

  private:
    std::string load() const;
    void store(const std::string& image) const;

    std::string path_;
    std::uint64_t capacity_;
};

// Carries out one command file on the board's devices and gives the status to answer.
std::uint32_t apply_command(std::string_view command_file, VirtualFlash& flash, VirtualFlash& emmc,
                            std::string& report);
