#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// The real capture tool on one interface, keeping the virtual board's UDP traffic as the
// capture terminal's filter does, started for a test or a benchmark and ended with it.
class TcpdumpCapture {
  public:
    // Starts `tcpdump -i INTERFACE -w FILE -p OPTIONS... udp and host 192.168.0.195` with its
    // console in `log`, and waits until it listens.
    TcpdumpCapture(const std::string& interface, const std::filesystem::path& file,
                   const std::filesystem::path& log, const std::vector<std::string>& options);
    ~TcpdumpCapture();
    TcpdumpCapture(const TcpdumpCapture&) = delete;
    TcpdumpCapture& operator=(const TcpdumpCapture&) = delete;

    // Once the capture files have stopped growing, ends the tool and gives its console,
    // which closes with its packet counts.
    std::string finish();

  private:
    std::uintmax_t captured_bytes() const;

    pid_t pid_ = -1;
    std::filesystem::path file_;
    std::filesystem::path log_;
};
