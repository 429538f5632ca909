#pragma once

#include "uart_morvex/flash_transfer.hpp"

#include <optional>
#include <string>

// Runs one flash job: the flash writer first, then every command of the flash configuration
// file, each over XMODEM-1K with the bootloader's response decoded and shown.
class BootLdr {
  public:
    // Starts the job's progress afresh.
    BootLdr();

    // Absent when the job ran to its end, whatever the bootloader answered; otherwise the
    // failure. Errors in the commands themselves (a bad number, an unreadable file) throw.
    std::optional<std::string> main(const std::string& Comport,
                                    const std::optional<std::string>& filepath);

    std::optional<std::string> serialport;
    std::optional<std::string> config_file;
    FlashLinkSettings link;

  private:
    std::optional<std::string> send_flash_writer(const std::string& path, std::size_t count);
};

// The progress percentage of the latest flash job (0 to 100), from any thread.
int progress_value();
