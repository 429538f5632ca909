/*
 * Tests the packet checks and the single-packet reader of eth_parser against frames made by the
 * packet builder. The fast CRC-32, CRC-16 and UDP checksum routines are compared with zlib, a
 * Boost CRC and a word-by-word reference, over many lengths and unaligned starts. parse_one_packet
 * is then fed whole, corrupted, cut and doubled frames. Its PacketResult must report the packet
 * numbers, CRC and checksum separately. Payload words land in the shared
 * stream_state().compChirpList, which each test clears first.
 */
#include "board_stream/packet_builder.hpp"
#include "eth_parser/eth_parser.hpp"
#include "eth_parser/stream_state.hpp"

#include <gtest/gtest.h>
#include <zlib.h>
#include <boost/crc.hpp>

#include <random>
#include <string_view>

namespace {

Bytes text_bytes(std::string_view text) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The checksum exactly as the board describes it, one word and one fold at a time.
std::uint16_t reference_checksum(Bytes u) {
    // The sum starts from a fixed value. The two loops skip bytes 6 and 7, the UDP checksum field,
    // and pair bytes low byte first. Each add folds a carry back at once; for example, 0xFFFF +
    // 0x0002 = 0x10001 folds to 0x0002.
    std::uint32_t sum = 54150;
    const auto add = [&sum](std::uint32_t word) {
        sum += word;
        if (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    };
    for (std::size_t k = 0; k < 6; k += 2) add(u[k] + 256u * u[k + 1]);
    std::size_t k = 8;
    for (; k + 1 < u.size(); k += 2) add(u[k] + 256u * u[k + 1]);
    // With an odd length, the last byte is added alone as a low byte. For 9 bytes, the loop stops
    // at k = 8 and u[8] is added by itself.
    if (k < u.size()) add(u[k]);
    // Returns the ones' complement of the folded sum, so a sum of 0xFFFF yields 0.
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// Gives a repeatable pattern that wraps mod 256. Seed 7 gives 7, 14, 21 and so on, so packets with
// different sequence numbers carry different payloads.
std::vector<std::uint8_t> payload_of(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> payload(bytes);
    for (std::size_t i = 0; i < bytes; ++i) payload[i] = static_cast<std::uint8_t>(seed + i * 7);
    return payload;
}

// The payload seed is the sequence number. tail appends that many extra bytes after the packet
// inside the UDP frame.
std::vector<std::uint8_t> data_frame(PacketNumbers numbers, std::size_t pktLen, int crcType,
                                     std::size_t tail = 0) {
    const auto payload = payload_of(pktLen, static_cast<std::uint8_t>(numbers.sequence));
    return wrap_in_udp_frame(build_data_packet(numbers, payload, crcType), tail);
}

std::uint16_t plain_crc16(Bytes bytes) {
    // Polynomial 0x1021, initial value 0xFFFF, no final XOR and no reflection: the
    // CRC-16/CCITT-FALSE parameters, whose check value is tested below.
    boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

// Lengths around every block size the fast routines switch at, and a packet's.
const std::size_t LENGTHS[] = {0,  1,  2,  3,  5,   7,   8,    9,    15,   16,   17,
                               31, 63, 64, 65, 127, 255, 1047, 1048, 1049, 1096, 4099};
// Start offsets into a buffer that is itself aligned: the packet's fields follow Ethernet,
// IP and UDP headers, so nothing starts on a boundary.
const std::size_t STARTS[] = {0, 1, 2, 3, 5, 7, 13};

class FastChecks : public testing::Test {
  protected:
    // The fixed seed makes every run see the same bytes. 8192 bytes hold the largest piece, start
    // 13 plus length 4099.
    FastChecks() : buffer_(8192) {
        std::mt19937 random(11);
        for (auto& byte : buffer_) byte = static_cast<std::uint8_t>(random());
    }
    Bytes piece(std::size_t start, std::size_t length) const {
        return Bytes(buffer_).subspan(start, length);
    }

  private:
    std::vector<std::uint8_t> buffer_;
};

class PacketReader : public testing::Test {
  protected:
    // compChirpList is process-wide state that outlives a test, so it is emptied before each one.
    void SetUp() override { stream_state().compChirpList.clear(); }
    std::vector<std::uint32_t>& words() { return stream_state().compChirpList; }
    // The last argument is the one PacketCollection varies as dcmpFrame; the others stay fixed
    // here.
    eth_parser parser{nullptr, ConfigParams(), false, true, true, false};
};

}  // namespace

TEST(PacketChecks, CrcsGiveTheirStandardCheckValues) {
    // These are the published check values of CRC-32 and CRC-16/CCITT-FALSE for the ASCII digits 1
    // to 9.
    EXPECT_EQ(crc32_ieee(text_bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc16_ccitt_false(text_bytes("123456789")), 0x29B1u);
}

TEST_F(FastChecks, CrcsAgreeWithZlibAndThePlainDefinition) {
    for (std::size_t start : STARTS) {
        for (std::size_t length : LENGTHS) {
            const Bytes bytes = piece(start, length);
            EXPECT_EQ(crc32_ieee(bytes), crc32(0, bytes.data(), static_cast<uInt>(length)))
                << "start " << start << " length " << length;
            EXPECT_EQ(crc16_ccitt_false(bytes), plain_crc16(bytes))
                << "start " << start << " length " << length;
        }
    }
}

TEST_F(FastChecks, UdpChecksumAgreesWithThePlainSum) {
    for (std::size_t start : STARTS) {
        for (std::size_t length : LENGTHS) {
            // The reference reads bytes 0 to 7 unconditionally, so it needs at least the 8-byte
            // UDP header.
            if (length < 8) continue;  // shorter has no checksum field
            const Bytes bytes = piece(start, length);
            EXPECT_EQ(udp_checksum(bytes), reference_checksum(bytes))
                << "start " << start << " length " << length;
        }
    }
    // Every lane near overflow: the carries must count.
    std::vector<std::uint8_t> ones(1001, 0xFF);
    EXPECT_EQ(udp_checksum(ones), reference_checksum(ones));
}

TEST(PacketChecks, UdpChecksumFollowsTheBoardsWordByWordRule) {
    std::mt19937 random(3);
    // A separate seed and a step of 7 cover odd and even lengths from 8 to 295 outside the
    // fixture's buffer.
    for (std::size_t length = 8; length < 300; length += 7) {
        std::vector<std::uint8_t> u(length);
        for (auto& byte : u) byte = static_cast<std::uint8_t>(random());
        EXPECT_EQ(udp_checksum(u), reference_checksum(u)) << length;
    }
    std::vector<std::uint8_t> ones(1001, 0xFF);
    EXPECT_EQ(udp_checksum(ones), reference_checksum(ones));
}

TEST(PacketChecks, ChecksumFieldOfZeroFailsUnlessTheSumSaysZero) {
    auto frame = data_frame({0, 0, 0}, 64, 1);
    // This offset is where the UDP header starts, so +6 and +7 address its checksum field. The
    // test requires a zero field not to count as "no checksum": it must fail unless the computed
    // sum is really zero, and the second check proves that sum is not zero here.
    const std::size_t udp = MAGIC_OFFSET_IN_FRAME - UDP_FIELDS_BEFORE_MAGIC;
    frame[udp + 6] = frame[udp + 7] = 0;
    EXPECT_EQ(verifyUDPCheckSum(Bytes(frame).subspan(udp)),
              udp_checksum(Bytes(frame).subspan(udp)) == 0 ? PASS : FAIL);
    EXPECT_NE(udp_checksum(Bytes(frame).subspan(udp)), 0);
}

TEST_F(PacketReader, ReadsNumbersChecksAndCollectsPayloadWords) {
    // 1024 payload bytes give 1024 / 4 = 256 words. words()[1] must equal payload bytes 4 to 7 as
    // read by getUint32.
    const auto frame = data_frame({7, 3, 0}, 1024, 1);
    const PacketResult r = parser.parse_one_packet(frame, 1024, -1, 1);
    EXPECT_EQ(r.result, PASS);
    EXPECT_EQ(r.sequenceNumber, 7);
    EXPECT_EQ(r.frameNumber, 3);
    EXPECT_EQ(r.chirpNumber, 0);
    EXPECT_EQ(r.crcResult, PASS);
    EXPECT_EQ(r.checkSumResult, PASS);
    ASSERT_EQ(words().size(), 256u);
    const auto payload = payload_of(1024, 7);
    EXPECT_EQ(words()[1], getUint32(Bytes(payload).subspan(4)));
}

TEST_F(PacketReader, OddUdpLengthSumsTheLastByteAsALowByte) {
    auto frame = data_frame({1, 0, 0}, 64, 0, 3);  // 2 + 64 + 24 + 2 + 3 payload bytes
    // Removing 14 Ethernet and 20 IPv4 header bytes leaves an odd UDP length. Flipping the low bit
    // of the final byte then breaks the checksum, which proves that byte is summed.
    EXPECT_EQ((frame.size() - 14 - 20) % 2, 1u);
    EXPECT_EQ(parser.parse_one_packet(frame, 64, -1, 0).checkSumResult, PASS);
    frame.back() ^= 0x01;
    EXPECT_EQ(parser.parse_one_packet(frame, 64, -1, 0).checkSumResult, FAIL);
}

TEST_F(PacketReader, BadCrcAndChecksumAreReportedButWordsStillCollected) {
    // Both CRC types 1 and 0 must detect the corrupted byte. The packet itself still passes, and
    // 64 bytes give 16 words collected.
    for (int crcType : {1, 0}) {
        words().clear();
        auto frame = data_frame({1, 0, 0}, 64, crcType);
        frame[MAGIC_OFFSET_IN_FRAME + 20] ^= 0xFF;  // a payload byte: both checks break
        const PacketResult r = parser.parse_one_packet(frame, 64, -1, crcType);
        EXPECT_EQ(r.result, PASS);
        EXPECT_EQ(r.crcResult, FAIL) << crcType;
        EXPECT_EQ(r.checkSumResult, FAIL);
        EXPECT_EQ(words().size(), 16u);
    }
}

TEST_F(PacketReader, NoCrcCheckForOtherCrcTypes) {
    // With CRC type 2, crcResult must stay PASS even though a payload byte is corrupted.
    auto frame = data_frame({1, 0, 0}, 64, 2);
    frame[MAGIC_OFFSET_IN_FRAME + 20] ^= 0xFF;
    EXPECT_EQ(parser.parse_one_packet(frame, 64, -1, 2).crcResult, PASS);
}

TEST_F(PacketReader, FirstMagicWins) {
    auto frame = data_frame({5, 9, 0}, 64, 1);
    const auto second = build_data_packet({6, 10, 0}, payload_of(64, 0), 1);
    // A second complete packet follows the first. The reported sequence 5 shows reading stops at
    // the first magic found.
    frame.insert(frame.end(), second.begin(), second.end());
    EXPECT_EQ(parser.parse_one_packet(frame, 64, -1, 1).sequenceNumber, 5);
}

TEST_F(PacketReader, FrameWithoutMagicIsNoDataPacket) {
    auto frame = data_frame({5, 9, 0}, 64, 1);
    // With the magic broken, the result must keep its defaults: numbers -1, CRC FAIL, checksum
    // PASS, and no words collected.
    frame[MAGIC_OFFSET_IN_FRAME] = 0x66;
    const PacketResult r = parser.parse_one_packet(frame, 64, -1, 1);
    EXPECT_EQ(r.result, FAIL);
    EXPECT_EQ(r.frameNumber, -1);
    EXPECT_EQ(r.chirpNumber, -1);
    EXPECT_EQ(r.sequenceNumber, -1);
    EXPECT_EQ(r.crcResult, FAIL);
    EXPECT_EQ(r.checkSumResult, PASS);
    EXPECT_TRUE(words().empty());
}

struct CollectCase {
    const char* name;
    bool dcmpFrame;
    std::uint32_t chirp;
    std::int64_t badFrameNum;
    std::int64_t pktLen;
    std::size_t words;
};

void PrintTo(const CollectCase& c, std::ostream* out) {
    *out << c.name;
}

class PacketCollection : public testing::TestWithParam<CollectCase> {};

TEST_P(PacketCollection, CollectsOnlyWhatDecompressionUses) {
    const CollectCase c = GetParam();
    stream_state().compChirpList.clear();
    eth_parser parser(nullptr, ConfigParams(), false, true, true, c.dcmpFrame);
    const auto frame = data_frame({1, 4, c.chirp}, static_cast<std::size_t>(c.pktLen), 1);
    const PacketResult r = parser.parse_one_packet(frame, c.pktLen, c.badFrameNum, 1);
    EXPECT_EQ(r.result, PASS);
    EXPECT_EQ(r.frameNumber, 4);
    EXPECT_EQ(r.crcResult, PASS);
    EXPECT_EQ(stream_state().compChirpList.size(), c.words);
}

// Chirp 1 is collected only when the whole frame is kept (dcmpFrame). A frame whose number equals
// badFrameNum (4) collects nothing, while badFrameNum 3 does not affect frame 4. The ragged case,
// 1023 bytes, gives 1023 / 4 = 255 words, rounded down.
INSTANTIATE_TEST_SUITE_P(PacketReader, PacketCollection,
                         testing::Values(CollectCase{"chirp0", false, 0, -1, 1024, 256},
                                         CollectCase{"chirp1SingleChirp", false, 1, -1, 1024, 0},
                                         CollectCase{"chirp1WholeFrame", true, 1, -1, 1024, 256},
                                         CollectCase{"badFrame", true, 0, 4, 1024, 0},
                                         CollectCase{"otherBadFrame", false, 0, 3, 1024, 256},
                                         CollectCase{"ragged", false, 0, -1, 1023, 255}),
                         [](const testing::TestParamInfo<CollectCase>& c) { return c.param.name; });

TEST_F(PacketReader, FramesCutShortAreNoDataPacketsAndNeverReadPastTheirEnd) {
    const auto full = data_frame({1, 0, 0}, 64, 1);
    const std::size_t magic = MAGIC_OFFSET_IN_FRAME;
    // The four cuts fall just past the magic, inside the 16 bytes that follow it, one byte short
    // of the 64-byte payload, and in the bytes after the payload.
    for (std::size_t length : {magic + 4, magic + 15, magic + 16 + 63, magic + 16 + 64 + 8 + 3}) {
        // An exact-size copy, so that a read past the end shows up under the sanitizers.
        const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<long>(length));
        const PacketResult r = parser.parse_one_packet(cut, 64, -1, 1);
        EXPECT_EQ(r.result, FAIL) << length;
        EXPECT_EQ(r.sequenceNumber, -1) << length;
        EXPECT_TRUE(words().empty()) << length;
    }
}

TEST_F(PacketReader, MagicTooCloseToTheStartFailsOnlyTheChecksum) {
    const auto packet = build_data_packet({1, 0, 0}, payload_of(64, 0), 1);
    // Only 4 bytes precede the packet, too few for the Ethernet, IP and UDP headers. The checksum
    // fails while the CRC, the numbers and the 16 words are still read.
    std::vector<std::uint8_t> frame(4, 0);
    frame.insert(frame.end(), packet.begin(), packet.end());
    const PacketResult r = parser.parse_one_packet(frame, 64, -1, 1);
    EXPECT_EQ(r.result, PASS);
    EXPECT_EQ(r.crcResult, PASS);
    EXPECT_EQ(r.checkSumResult, FAIL);
    EXPECT_EQ(words().size(), 16u);
}
