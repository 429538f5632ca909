/*
 * A dead pcap handle, tied to no device, only supplies the link type and snapshot length for the
 * dump files. write opens the first file lazily and starts a new one once the counted size reaches
 * the limit; file_size_ is summed from fixed header sizes, not read from disk.
 */
#include "board_stream/capture_writer.hpp"

#include <cmath>
#include <stdexcept>

namespace {
// The classic pcap file header is 24 bytes and each record header is 16.
constexpr std::int64_t FILE_HEADER_BYTES = 24;
constexpr std::int64_t RECORD_HEADER_BYTES = 16;
}  // namespace

RotatingCaptureWriter::RotatingCaptureWriter(std::filesystem::path directory,
                                             std::int64_t size_limit)
    : directory_(std::move(directory)),
      size_limit_(size_limit),
      pcap_(pcap_open_dead(DLT_EN10MB, 65535)) {
    std::filesystem::create_directories(directory_);
}

RotatingCaptureWriter::~RotatingCaptureWriter() {
    close();
    pcap_close(pcap_);
}

std::filesystem::path RotatingCaptureWriter::file_name(int number) const {
    return directory_ / ("output.pcap" + (number == 0 ? std::string() : std::to_string(number)));
}

void RotatingCaptureWriter::open_next() {
    close();
    // file_number_ starts at -1, so the first file is number 0, output.pcap.
    const std::string name = file_name(++file_number_).string();
    dumper_ = pcap_dump_open(pcap_, name.c_str());
    if (dumper_ == nullptr) throw std::runtime_error(pcap_geterr(pcap_));
    file_size_ = FILE_HEADER_BYTES;
}

void RotatingCaptureWriter::close() {
    if (dumper_ == nullptr) return;
    pcap_dump_close(dumper_);
    dumper_ = nullptr;
}

void RotatingCaptureWriter::flush() {
    if (dumper_ != nullptr) pcap_dump_flush(dumper_);
}

void RotatingCaptureWriter::write(Bytes frame, double timestamp) {
    // The size is checked before writing, so a file can pass the limit by one frame.
    if (dumper_ == nullptr || file_size_ >= size_limit_) open_next();
    pcap_pkthdr header{};
    // Rounding once, then splitting, keeps tv_usec below one million: 1.9999996 s becomes 2000000
    // µs, that is 2 s and 0 µs.
    const long long micros = std::llround(timestamp * 1e6);
    header.ts.tv_sec = static_cast<time_t>(micros / 1000000);
    header.ts.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame.data());
    file_size_ += RECORD_HEADER_BYTES + static_cast<std::int64_t>(frame.size());
}
