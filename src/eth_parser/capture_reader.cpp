#include "eth_parser/capture_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {
// Capture files are read front to back once; large reads save most of the system calls.
constexpr std::size_t READ_BUFFER_BYTES = 1 << 20;
}  // namespace

CaptureReader::CaptureReader(const std::string& path)
    : buffer_(std::make_unique<char[]>(READ_BUFFER_BYTES)) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error(path + ": " + std::strerror(errno));
    std::setvbuf(file, buffer_.get(), _IOFBF, READ_BUFFER_BYTES);
    char reason[PCAP_ERRBUF_SIZE] = "";
    pcap_ = pcap_fopen_offline(file, reason);
    if (pcap_ == nullptr) {
        std::fclose(file);
        throw std::runtime_error(reason);
    }
}

CaptureReader::~CaptureReader() {
    pcap_close(pcap_);
}

bool CaptureReader::next(double& timestamp, Bytes& frame) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int status = pcap_next_ex(pcap_, &header, &data);
    if (status != 1) {
        if (status == PCAP_ERROR) error_ = pcap_geterr(pcap_);
        return false;
    }
    timestamp =
        static_cast<double>(header->ts.tv_sec) + static_cast<double>(header->ts.tv_usec) / 1e6;
    frame = Bytes(data, header->caplen);
    return true;
}
