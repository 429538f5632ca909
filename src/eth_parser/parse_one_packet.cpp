#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint8_t MAGIC[] = {0x67, 0x45, 0x23, 0x01};

std::size_t crc_bytes(std::int64_t crctype) {
    return crctype == 1 ? 4 : crctype == 0 ? 2 : 0;
}

// The first byte of the magic word is rare in headers; memchr finds candidates fast.
std::size_t find_magic(Bytes frame) {
    const std::uint8_t* const begin = frame.data();
    const std::uint8_t* const end = begin + frame.size();
    for (const std::uint8_t* at = begin; end - at >= 4; ++at) {
        at = static_cast<const std::uint8_t*>(
            std::memchr(at, MAGIC[0], static_cast<std::size_t>(end - at - 3)));
        if (at == nullptr) break;
        if (std::memcmp(at, MAGIC, sizeof MAGIC) == 0) return static_cast<std::size_t>(at - begin);
    }
    return frame.size();
}

void collect_words(Bytes payload, std::size_t count) {
    auto& words = stream_state().compChirpList;
    const std::size_t first = words.size();
    words.resize(first + count);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words.data() + first, payload.data(), count * 4);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            words[first + i] = getUint32(payload.subspan(4 * i));
    }
}

}  // namespace

PacketResult eth_parser::parse_one_packet(Bytes frame, std::int64_t pktLength,
                                          std::int64_t badFrameNum, std::int64_t crctype) {
    const std::size_t magic = find_magic(frame);
    const Bytes packet = frame.subspan(std::min(magic, frame.size()));
    // A packet cut short (or a payload length that no packet can have) is no data packet: its
    // data is lost, so the follower must see a gap rather than an incomplete frame.
    const std::size_t payload = pktLength < 0 ? 0 : static_cast<std::size_t>(pktLength);
    const std::size_t packet_bytes =
        PACKET_HEADER_BYTES + payload + PACKET_TRAILER_BYTES + crc_bytes(crctype);
    if (magic == frame.size() || pktLength < 0 || packet.size() < packet_bytes) {
        return PacketResult{FAIL, -1, -1, -1, FAIL, PASS};
    }

    PacketResult r;
    r.sequenceNumber = getUint32(packet.subspan(4));
    r.frameNumber = getUint32(packet.subspan(8));
    r.chirpNumber = getUint32(packet.subspan(12));
    if (checkCRC && crctype == 1) r.crcResult = check32bitCRC(packet, payload);
    if (checkCRC && crctype == 0) r.crcResult = check16bitCRC(packet, payload);
    if (verifyCheckSum) {
        // Without the UDP header fields in the frame there is nothing to verify against.
        r.checkSumResult = magic < UDP_FIELDS_BEFORE_MAGIC
                               ? FAIL
                               : verifyUDPCheckSum(frame.subspan(magic - UDP_FIELDS_BEFORE_MAGIC));
    }
    if (r.frameNumber != badFrameNum && (dcmpFrame || r.chirpNumber == 0)) {
        collect_words(packet.subspan(PACKET_HEADER_BYTES), payload / 4);
    }
    return r;
}
