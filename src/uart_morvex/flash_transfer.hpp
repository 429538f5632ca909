#pragma once

#include "platform/serial_port.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LineCfg;

// How a flash job meets the bootloader's port. Every read waits up to `read_timeout`.
struct FlashLinkSettings {
    int baudrate = 115200;
    std::chrono::milliseconds read_timeout{60000};
};

// The outcome of one transfer: `error` is set when it failed; `message` is the decoded response
// ("" when none was asked for) and `seconds` the time of the send(s).
struct TransferResult {
    std::optional<std::string> error;
    std::string message;
    double seconds = 0;
};

inline constexpr const char* XMODEM_SEND_FAILED =
    "[ERROR] XMODEM send failed, no response OR incorrect response from EVM";

// The open port, or null after telling the operator that it cannot be opened.
std::unique_ptr<SerialPort> open_serial_port(const std::string& serial_port, int baudrate);
void close_serial_port(std::unique_ptr<SerialPort>& ser);

// Sends one file over XMODEM-1K and, when asked, receives and decodes the bootloader's response.
TransferResult xmodem_send_receive_file(
    const std::string& filename, const std::string& serialport, int baudrate = 115200,
    bool get_response = true,
    std::chrono::milliseconds read_timeout = std::chrono::milliseconds(60000));

// Sends a large flash command as 1 MiB commands of their own at consecutive offsets.
TransferResult send_file_by_parts(LineCfg& l_cfg, const std::string& s_port,
                                  const FlashLinkSettings& link = {});

// The parts of a payload of `size` bytes: sizes with the fill to a multiple of 256 included.
std::vector<std::uint64_t> flash_part_sizes(std::uint64_t size);
