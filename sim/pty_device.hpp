#pragma once

#include "platform/byte_stream.hpp"

#include <string>

// The board's end of a virtual serial line: a pseudo-terminal whose slave device is reached
// through a symbolic link, as a host program would open a probe's port.
class PtyDevice : public ByteStream {
  public:
    // Makes `link` a symbolic link to the slave device, replacing whatever was there. A board
    // that answers only when asked discards what the host left unread before each write; one
    // whose replies may pile up while the host is busy (the command line) keeps it.
    explicit PtyDevice(std::string link, bool discard_unread = true);
    ~PtyDevice() override;
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override;
    void write_all(std::string_view data) override;

    // Drops what the host has not read yet, so requests that nobody answered do not pile up
    // for a host that opens the port later.
    void discard_unread_output();

  private:
    int master_fd_ = -1;
    int slave_fd_ = -1;  // held open so the line stays up while hosts come and go
    bool discard_unread_ = true;
    std::string link_;
};
