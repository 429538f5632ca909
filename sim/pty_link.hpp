#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

// The board's side of a serial line: a pseudo-terminal whose slave device the host opens
// through a symbolic link. The board keeps a slave descriptor of its own so that the host may
// close and reopen the device without the board seeing a hang-up.
class PtyLink {
  public:
    // Replaces an existing symbolic link at `link`; throws std::runtime_error on failure.
    explicit PtyLink(std::filesystem::path link);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    const std::string& device() const { return device_; }

    // What the host wrote, waiting at most `timeout` for the first byte; empty on timeout.
    std::string read(std::chrono::milliseconds timeout);
    void write(std::string_view bytes);

  private:
    std::filesystem::path link_;
    std::string device_;
    int master_fd_ = -1;
    int slave_fd_ = -1;
};
