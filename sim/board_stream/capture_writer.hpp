#pragma once

#include "eth_parser/packet_checks.hpp"

#include <pcap/pcap.h>

#include <filesystem>
#include <string>

// Writes captured frames into classic pcap files the way the capture tool rotates them:
// DIR/output.pcap, then output.pcap1, output.pcap2, ... once a file has reached the size limit.
class RotatingCaptureWriter {
  public:
    RotatingCaptureWriter(std::filesystem::path directory, std::int64_t size_limit);
    ~RotatingCaptureWriter();
    RotatingCaptureWriter(const RotatingCaptureWriter&) = delete;
    RotatingCaptureWriter& operator=(const RotatingCaptureWriter&) = delete;

    void write(Bytes frame, double timestamp);
    // Hands what was written to the file, so a reader following the file sees it grow.
    void flush();
    // Closes the current file so that everything written is on disk.
    void close();

    int files_started() const { return file_number_ + 1; }
    std::filesystem::path file_name(int number) const;

  private:
    void open_next();

    std::filesystem::path directory_;
    std::int64_t size_limit_;
    pcap_t* pcap_;
    pcap_dumper_t* dumper_ = nullptr;
    int file_number_ = -1;
    std::int64_t file_size_ = 0;
};
