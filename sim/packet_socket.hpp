#pragma once

#include "eth_parser/packet_checks.hpp"

#include <array>
#include <cstdint>
#include <string>

// Sends whole Ethernet frames out of one network interface exactly as they are given, through
// a packet socket: the kernel neither adds headers nor recomputes checksums, so the board's
// own UDP checksum reaches the wire unchanged. Opening it needs CAP_NET_RAW.
class PacketSocket {
  public:
    // Throws std::system_error naming the interface when it cannot be used.
    explicit PacketSocket(const std::string& interface);
    ~PacketSocket();
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

    const std::string& interface() const { return interface_; }
    const std::array<std::uint8_t, 6>& mac() const { return mac_; }

    // Blocks while the socket's send buffer is full rather than dropping the frame.
    void send(Bytes frame);

  private:
    std::string interface_;
    std::array<std::uint8_t, 6> mac_{};
    int fd_ = -1;
};
