#pragma once

#include "eth_parser/packet_checks.hpp"

#include <cstdint>
#include <memory>
#include <string>

// Reads the records of one classic pcap file in order, straight out of its own read buffer:
// a record costs no copy and no allocation. Every length is checked before it is trusted, so
// a damaged file ends the reading instead of reaching past the file. A record cut short at the
// current end of the file is held back, never handed out in part; on a file that is still being
// written, a later call reads it whole once the rest has arrived.
class CaptureReader {
  public:
    // Throws std::runtime_error with the reason when the file cannot be opened or does not
    // begin with a whole pcap file header.
    explicit CaptureReader(const std::string& path);
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // The next record's capture time in seconds and its bytes (valid until the next call);
    // false at the end of what the file holds so far, or at a damaged record (see error()).
    bool next(double& timestamp, Bytes& frame);
    // Why reading ended for good, or empty when it only reached the end of what is there.
    const std::string& error() const { return error_; }
    // True when the bytes after the last whole record begin a record that is not complete yet.
    bool holds_partial_record() const { return end_ > begin_; }
    // Taken when the file is known to be complete: a record cut short at its end is damage.
    void mark_complete();

  private:
    // Moves what is left to the front of the buffer and reads behind it; false when no byte
    // more came (the end of the file, for now).
    bool refill();
    std::uint32_t field(const std::uint8_t* at) const;

    int fd_ = -1;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t begin_ = 0;  // first byte not handed out
    std::size_t end_ = 0;    // one past the last byte read
    bool swapped_ = false;   // written on a machine of the other byte order
    double fraction_unit_ = 1e-6;
    std::string error_;
};
