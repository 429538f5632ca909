#include "eth_parser/capture_reader.hpp"

#include <stdexcept>

CaptureReader::CaptureReader(const std::string& path) {
    char reason[PCAP_ERRBUF_SIZE] = "";
    pcap_ = pcap_open_offline(path.c_str(), reason);
    if (pcap_ == nullptr) throw std::runtime_error(reason);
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
