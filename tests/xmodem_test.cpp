/*
 * Tests the XMODEM sender and receiver against each other over an in-memory pipe and a
 * pseudo-terminal, and against hand-written byte sequences for the error paths: spoiled or lost
 * pieces, silent peers, cancels and early ends. FaultyStream wraps a link to spoil or drop one
 * write, and read_bytes collects what the other side wrote so its control bytes can be compared
 * exactly. Transfers run the sender under std::async while the receiver runs on the test thread.
 * The received data is compared with the original padded with PAD to whole blocks.
 */
#include "uart_morvex/xmodem.hpp"
#include "platform/fd_stream.hpp"
#include "platform/memory_pipe.hpp"
#include "platform/serial_port.hpp"
#include "support/pty_pair.hpp"

#include <gtest/gtest.h>

#include <future>
#include <random>

using namespace std::chrono_literals;

namespace {

// The fixed seed 7 yields the same bytes on every run, and they include control bytes such as SOH,
// STX, EOT and CAN inside the data.
std::string pattern(std::size_t size) {
    std::mt19937 random(7);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(random() & 0xFF);
    return data;
}

// Pads up to a whole number of blocks, and the outer % adds nothing to an exact multiple. For
// block 1024: size 1025 gets 1023 PAD bytes and becomes 2048; size 1024 gets (1024 - 0) % 1024 = 0
// and stays 1024.
std::string padded(const std::string& data, std::size_t block) {
    std::string out = data;
    out.append((block - data.size() % block) % block, static_cast<char>(xmodem::PAD));
    return out;
}

// Passes everything through, except that it can spoil one written piece or swallow it.
class FaultyStream : public ByteStream {
  public:
    // piece is the zero-based index of the write_all call to spoil or swallow. Reads always pass
    // through untouched.
    FaultyStream(ByteStream& inner, int piece, bool swallow)
        : inner_(inner), piece_(piece), swallow_(swallow) {}
    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override {
        return inner_.read_some(data, size, timeout);
    }
    void write_all(std::string_view data) override {
        // Every write before and after the chosen one goes through unchanged.
        if (written_++ != piece_) return inner_.write_all(data);
        if (swallow_) return;
        std::string spoiled(data);
        // Flipping bit 0x40 of the middle byte lands inside a block's data, for example at byte
        // 514 of a 1029-byte block, so the check value no longer matches.
        spoiled[spoiled.size() / 2] ^= 0x40;
        inner_.write_all(spoiled);
    }

  private:
    ByteStream& inner_;
    int piece_;
    bool swallow_;
    int written_ = 0;
};

// Reads in 50 ms slices until count bytes or the deadline. It can return fewer bytes than asked,
// but never more, since each read is capped at what is still missing.
std::string read_bytes(ByteStream& link, std::size_t count,
                       std::chrono::milliseconds timeout = 2s) {
    std::string out;
    std::uint8_t buffer[64];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        const std::size_t n =
            link.read_some(buffer, std::min(sizeof buffer, count - out.size()), 50ms);
        out.append(reinterpret_cast<char*>(buffer), n);
    }
    return out;
}

struct RoundTrip {
    std::size_t size;
    std::size_t block;
    bool crc;
};

// Names cases like "1025B_1024_crc".
void PrintTo(const RoundTrip& c, std::ostream* out) {
    *out << c.size << "B_" << c.block << (c.crc ? "_crc" : "_sum");
}

}  // namespace

class XmodemRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(XmodemRoundTrip, EveryByteArrivesFilledToWholeBlocks) {
    const auto [size, block, crc] = GetParam();
    auto [a, b] = make_memory_pipe();
    const std::string data = pattern(size);
    // block is captured by an init-capture because C++17 lambdas cannot capture structured
    // bindings.
    auto sender = std::async(std::launch::async, [&, link = a.get(), block = block] {
        xmodem::SendOptions options;
        options.block_size = block;
        options.read_timeout = 2s;
        return xmodem::send(*link, data, options);
    });
    std::string received;
    xmodem::ReceiveOptions options;
    // crc_mode false makes the receiver ask for the 8-bit checksum, so the sender must follow that
    // choice.
    options.crc_mode = crc;
    options.read_timeout = 2s;
    EXPECT_TRUE(xmodem::receive(*b, received, options));
    EXPECT_TRUE(sender.get());
    EXPECT_EQ(received, padded(data, block));
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemRoundTrip,
                         ::testing::Values(RoundTrip{1, 1024, true}, RoundTrip{1024, 1024, true},
                                           RoundTrip{1025, 1024, true},
                                           RoundTrip{300000, 1024, true},
                                           RoundTrip{300000, 1024, false}, RoundTrip{16, 128, true},
                                           RoundTrip{1000, 128, false}));

TEST(Xmodem, CheckValuesOfTheStandardTestString) {
    // The usual check input for CRC and checksum variants, pinning the exact algorithms.
    EXPECT_EQ(xmodem::crc16("123456789"), 0x31C3);
    EXPECT_EQ(xmodem::checksum8("123456789"), 0xDD);
}

TEST(Xmodem, SpoiledBlockIsRefusedAndSentAgain) {
    auto [a, b] = make_memory_pipe();
    // Piece 0 of the sender's writes is its first block, which is spoiled once. It must be refused
    // and sent again, and the data still arrives intact.
    FaultyStream spoiling(*a, 0, false);
    const std::string data = pattern(5000);
    auto sender = std::async(std::launch::async, [&] {
        xmodem::SendOptions options;
        options.read_timeout = 2s;
        return xmodem::send(spoiling, data, options);
    });
    std::string received;
    xmodem::ReceiveOptions options;
    options.drain_timeout = 20ms;
    EXPECT_TRUE(xmodem::receive(*b, received, options));
    EXPECT_TRUE(sender.get());
    EXPECT_EQ(received, padded(data, 1024));
}

TEST(Xmodem, LostAcknowledgementDoesNotDuplicateABlock) {
    auto [a, b] = make_memory_pipe();
    const std::string data = pattern(3000);
    auto sender = std::async(std::launch::async, [&, link = a.get()] {
        xmodem::SendOptions options;
        // A 100 ms read timeout makes the sender repeat the block quickly after its ACK is
        // swallowed. The receiver must then recognise the repeated block number and not append it
        // twice.
        options.read_timeout = 100ms;
        return xmodem::send(*link, data, options);
    });
    FaultyStream losing(*b, 1, true);  // piece 0 is the "C", piece 1 the first ACK
    std::string received;
    EXPECT_TRUE(xmodem::receive(losing, received, {}));
    EXPECT_TRUE(sender.get());
    EXPECT_EQ(received, padded(data, 1024));
}

TEST(Xmodem, SilentReceiverFailsTheSendAfterElevenReadsAndCancels) {
    auto [a, b] = make_memory_pipe();
    xmodem::SendOptions options;
    options.read_timeout = 10ms;
    const auto started = std::chrono::steady_clock::now();
    // Eleven reads of 10 ms with no answer take at least 110 ms. After that the sender writes two
    // CANs, so read_bytes gets only two of the three bytes it asks for.
    EXPECT_FALSE(xmodem::send(*a, "data", options));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 110ms);
    EXPECT_EQ(read_bytes(*b, 3, 200ms), "\x18\x18");
}

TEST(Xmodem, ReceiverCancelOrEndEndsTheOpeningAtOnce) {
    // Two CANs, an EOT, or junk followed by two CANs must each end the send with false. With a 5 s
    // read timeout, waiting past them would make the test slow.
    for (const std::string answer : {"\x18\x18", "\x04", "x\x18\x18"}) {
        auto [a, b] = make_memory_pipe();
        b->write_all(answer);
        xmodem::SendOptions options;
        options.read_timeout = 5s;
        EXPECT_FALSE(xmodem::send(*a, "data", options));
    }
}

TEST(Xmodem, BlockRefusedElevenTimesCancelsTheSend) {
    auto [a, b] = make_memory_pipe();
    // After the 'C', the single padded block is refused eleven times, so it is sent eleven times,
    // each 1029 bytes: STX, the block number and its complement, 1024 data bytes and two CRC
    // bytes. Two CANs follow.
    b->write_all("C" + std::string(11, static_cast<char>(xmodem::NAK)));
    xmodem::SendOptions options;
    options.read_timeout = 1s;
    EXPECT_FALSE(xmodem::send(*a, "data", options));
    const std::string seen = read_bytes(*b, 11 * 1029 + 2);
    EXPECT_EQ(seen.size(), 11u * 1029 + 2);
    EXPECT_EQ(seen.substr(seen.size() - 2), "\x18\x18");
}

TEST(Xmodem, SilentSenderGetsEightCrcRequestsThenEightNaksThenCancel) {
    auto [a, b] = make_memory_pipe();
    std::string received;
    xmodem::ReceiveOptions options;
    options.read_timeout = 5ms;
    EXPECT_FALSE(xmodem::receive(*a, received, options));
    // Eight 'C' requests, then eight NAKs asking for the checksum, then two CANs: 8 + 8 + 2 = 18
    // bytes.
    EXPECT_EQ(read_bytes(*b, 18, 200ms), std::string(8, 'C') + std::string(8, '\x15') + "\x18\x18");
}

// A sender that answers every NAK with the same spoiled block, for as long as it is asked.
TEST(Xmodem, ReceiverCancelsASenderThatKeepsRepeatingASpoiledBlock) {
    auto [a, b] = make_memory_pipe();
    auto sender = std::async(std::launch::async, [link = b.get()] {
        // A valid first block: STX, block number 1 and its complement 0xFE, 1024 'x' bytes, and
        // the CRC with its high byte first.
        std::string good =
            std::string(1, static_cast<char>(xmodem::STX)) + "\x01\xfe" + std::string(1024, 'x');
        const std::uint16_t check = xmodem::crc16(std::string(1024, 'x'));
        good += static_cast<char>(check >> 8);
        good += static_cast<char>(check & 0xFF);
        std::string spoiled = good;
        spoiled[100] ^= 0x40;
        std::string answers = read_bytes(*link, 1);  // the opening "C"
        link->write_all(good);
        answers += read_bytes(*link, 1);
        // Stops at the first answer that is not a NAK, then reads one more byte so that both CANs
        // are captured.
        for (int sent = 0; sent < 40; ++sent) {
            link->write_all(spoiled);
            const std::string answer = read_bytes(*link, 1, 500ms);
            answers += answer;
            if (answer != "\x15") break;
        }
        return answers + read_bytes(*link, 1, 200ms);
    });
    std::string received;
    xmodem::ReceiveOptions options;
    options.read_timeout = 500ms;
    options.drain_timeout = 5ms;
    EXPECT_FALSE(xmodem::receive(*a, received, options));
    // Each spoiled block counts against the limit although it begins with a block header: 15
    // refusals, then the 16th spoiled block is answered with the cancel.
    EXPECT_EQ(sender.get(), "C\x06" + std::string(15, '\x15') + "\x18\x18");
}

TEST(Xmodem, ReceiverEndings) {
    {  // two CANs in the middle of a transfer
        auto [a, b] = make_memory_pipe();
        b->write_all("\x18\x18");
        std::string received;
        EXPECT_FALSE(xmodem::receive(*a, received, {}));
    }
    {  // two EOTs before any block: an empty file, and the sender is told to stop
        auto [a, b] = make_memory_pipe();
        b->write_all("\x04\x04");
        std::string received;
        EXPECT_TRUE(xmodem::receive(*a, received, {}));
        EXPECT_TRUE(received.empty());
        // The receiver writes two 'C' bytes and then two CANs, four bytes in all.
        EXPECT_EQ(read_bytes(*b, 4, 200ms), "CC\x18\x18");
    }
}

TEST(Xmodem, OursToOursOverAPseudoTerminal) {
    PtyPair pty;
    // The sender uses the slave side as a serial port at 115200, and the receiver reads the master
    // side directly. 200000 bytes make 196 blocks of 1024 bytes, received as 200704 bytes.
    SerialPort port(pty.slave_path(), 115200);
    FdStream master(pty.master_fd());
    const std::string data = pattern(200000);
    auto sender = std::async(std::launch::async, [&] {
        xmodem::SendOptions options;
        options.read_timeout = 2s;
        return xmodem::send(port, data, options);
    });
    std::string received;
    EXPECT_TRUE(xmodem::receive(master, received, {}));
    EXPECT_TRUE(sender.get());
    EXPECT_EQ(received, padded(data, 1024));
}
