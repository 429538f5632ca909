#pragma once

#include "platform/byte_stream.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// XMODEM with the 1K-block and CRC extensions over any byte stream. Every piece (a block, a
// control byte) is handed to the stream in one write_all call, so a stream decorator sees the
// exchange piece by piece. Link failures (LinkError) propagate to the caller.

namespace xmodem {

inline constexpr std::uint8_t SOH = 0x01;
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t EOT = 0x04;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;
inline constexpr std::uint8_t CAN = 0x18;
inline constexpr std::uint8_t CRC = 0x43;  // "C": the receiver asks for CRC-16 checks
inline constexpr std::uint8_t PAD = 0x1A;

struct SendOptions {
    // Errors allowed in the opening, on one block or on the EOT; one more cancels the send.
    int retry = 10;
    // How long each read waits for the receiver.
    std::chrono::milliseconds read_timeout{60000};
    // 1024 (STX blocks) or 128 (SOH blocks).
    std::size_t block_size = 1024;
};

struct ReceiveOptions {
    // Errors after which the receiver cancels: in the opening, where the first half ask for CRC,
    // and between two good blocks (spoiled blocks, stray bytes, silent reads).
    int retry = 16;
    bool crc_mode = true;
    std::chrono::milliseconds read_timeout{60000};
    // A bad block is answered once the line has stayed silent this long.
    std::chrono::milliseconds drain_timeout{1000};
    // Called when a request of the opening went unanswered, before the next one is written.
    std::function<void()> on_unanswered_request;
};

// XMODEM CRC-16: polynomial 0x1021, initial value 0, no reflection.
std::uint16_t crc16(std::string_view data);
std::uint8_t checksum8(std::string_view data);

// Sends `data`; true when the receiver acknowledged the end of transmission.
bool send(ByteStream& link, std::string_view data, const SendOptions& options = {});

// Receives into `out` (fill bytes of the last block included); false when the transfer failed.
bool receive(ByteStream& link, std::string& out, const ReceiveOptions& options = {});

}  // namespace xmodem
