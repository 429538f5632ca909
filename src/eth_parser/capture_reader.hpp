#pragma once

#include "eth_parser/packet_checks.hpp"

#include <pcap/pcap.h>

#include <memory>
#include <string>

// Reads the records of one classic pcap file in order. libpcap checks every length before it
// trusts it, so a record cut short at the end of a file that is still being written ends the
// reading instead of reaching past the file.
class CaptureReader {
  public:
    // Throws std::runtime_error with libpcap's reason when the file cannot be opened.
    explicit CaptureReader(const std::string& path);
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // The next record's capture time in seconds and its bytes (valid until the next call);
    // false at the end of the file or at a damaged record, see error().
    bool next(double& timestamp, Bytes& frame);
    // Why reading ended early, or empty at a clean end.
    const std::string& error() const { return error_; }

  private:
    std::unique_ptr<char[]> buffer_;  // the file's read buffer; outlives the file
    pcap_t* pcap_;
    std::string error_;
};
