/*
 * Implements XMODEM sending and receiving over a ByteStream, using 128-byte (SOH) or 1024-byte
 * (STX) blocks with either CRC-16 or an 8-bit additive checksum. send waits for the receiver's
 * opening byte to choose the check mode. It then frames each block_size slice with a block number
 * and its complement, resends each block until it is ACKed, and ends with an EOT sent the same
 * way. receive runs a Receiver, which asks for the transfer with "C" and later NAK, and appends
 * each good block to the caller's string in order. It ACKs a repeat of the previous block without
 * appending it, and drains the line and NAKs a bad block. Both sides send two CAN bytes when
 * retries run out. The receiver, and the sender while it waits to open, stop when a second CAN
 * arrives.
 */
#include "uart_morvex/xmodem.hpp"

#include <boost/crc.hpp>

#include <algorithm>

namespace xmodem {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::optional<std::uint8_t> read_byte(ByteStream& link, milliseconds timeout) {
    std::uint8_t byte = 0;
    // A read of zero bytes means nothing arrived in time. The resulting nullopt compares unequal
    // to every control byte.
    if (link.read_some(&byte, 1, timeout) == 0) return std::nullopt;
    return byte;
}

// Reads `count` bytes, giving up when the whole read has taken longer than `timeout`.
std::string read_exact(ByteStream& link, std::size_t count, milliseconds timeout) {
    std::string out(count, '\0');
    std::size_t got = 0;
    const auto deadline = Clock::now() + timeout;
    while (got < count) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        // When the deadline passes, the short string is returned, and callers detect the timeout
        // by its length.
        if (left.count() < 0) break;
        got += link.read_some(reinterpret_cast<std::uint8_t*>(out.data()) + got, count - got, left);
    }
    out.resize(got);
    return out;
}

void write_byte(ByteStream& link, std::uint8_t byte) {
    const char c = static_cast<char>(byte);
    link.write_all(std::string_view(&c, 1));
}

void cancel(ByteStream& link) {
    // Two CAN bytes in a row are how either side stops the transfer.
    write_byte(link, CAN);
    write_byte(link, CAN);
}

std::string frame_block(std::string_view data, std::size_t block_size, std::uint8_t number,
                        bool crc) {
    std::string block;
    block.reserve(block_size + 5);
    // Any block size other than 128 is marked STX.
    block.push_back(static_cast<char>(block_size == 128 ? SOH : STX));
    block.push_back(static_cast<char>(number));
    // A block number and its complement always add to 0xFF. Numbers wrap from 255 to 0 through the
    // uint8 counter.
    block.push_back(static_cast<char>(0xFF - number));
    block.append(data);
    block.append(block_size - data.size(), static_cast<char>(PAD));
    // The check covers only the data and the padding, not the three leading bytes. A 1024-byte CRC
    // block with 100 data bytes comes to 3 + 1024 + 2 = 1029 bytes.
    const std::string_view payload = std::string_view(block).substr(3);
    if (crc) {
        const std::uint16_t check = crc16(payload);
        // The CRC is sent high byte first.
        block.push_back(static_cast<char>(check >> 8));
        block.push_back(static_cast<char>(check & 0xFF));
    } else {
        block.push_back(static_cast<char>(checksum8(payload)));
    }
    return block;
}

// Waits for the receiver to ask for CRC ("C") or plain checksums (NAK).
std::optional<bool> await_opening(ByteStream& link, const SendOptions& options) {
    // Returns true for CRC, false for checksum, and nullopt to abort. A timeout, a stray byte or a
    // first CAN each count as errors, so with a retry of 10 the 11th error cancels. An EOT aborts
    // at once.
    int errors = 0;
    bool cancelled = false;
    while (true) {
        const auto byte = read_byte(link, options.read_timeout);
        if (byte == CRC) return true;
        if (byte == NAK) return false;
        if (byte == EOT) return std::nullopt;
        if (byte == CAN) {
            if (cancelled) return std::nullopt;
            cancelled = true;
        }
        if (++errors > options.retry) {
            cancel(link);
            return std::nullopt;
        }
    }
}

// Writes `piece` until it is acknowledged; false (after cancelling) when retries run out.
bool send_until_acknowledged(ByteStream& link, std::string_view piece, const SendOptions& options) {
    int errors = 0;
    while (true) {
        link.write_all(piece);
        // A NAK, a stray byte and a timeout are treated alike: each causes a resend.
        if (read_byte(link, options.read_timeout) == ACK) return true;
        if (++errors > options.retry) {
            cancel(link);
            return false;
        }
    }
}

// Discards input until a whole `quiet` period passes with nothing, so the next read starts at a
// fresh block header.
void drain(ByteStream& link, milliseconds quiet) {
    std::uint8_t buffer[1100];
    while (link.read_some(buffer, sizeof buffer, quiet) > 0) {
    }
}

// The Receiver holds references to the link, the output and the options, so it must not outlive
// them. crc_ starts from options.crc_mode and can only drop to false.
class Receiver {
  public:
    Receiver(ByteStream& link, std::string& out, const ReceiveOptions& options)
        : link_(link), out_(out), options_(options), crc_(options.crc_mode) {}

    bool run() {
        auto first = open();
        if (!first) return false;
        if (*first == EOT) return true;  // nothing to receive: the sender ended at once
        return receive_blocks(*first);
    }

  private:
    // Asks for the transfer: "C" while fewer than half the retries failed, then NAK.
    std::optional<std::uint8_t> open() {
        // With a retry of 10, "C" is sent for errors 0 to 4 and NAK for errors 5 to 9, and the
        // transfer is cancelled at 10. Once NAK is chosen, it stays chosen. A first CAN does not
        // count as an error.
        int errors = 0;
        bool cancelled = false;
        bool end_seen = false;
        while (true) {
            if (errors >= options_.retry) {
                cancel(link_);
                return std::nullopt;
            }
            if (crc_ && errors < options_.retry / 2) {
                write_byte(link_, CRC);
            } else {
                crc_ = false;
                write_byte(link_, NAK);
            }
            const auto byte = read_byte(link_, options_.read_timeout);
            // The callback runs once for each request that gets no byte back.
            if (!byte && options_.on_unanswered_request) options_.on_unanswered_request();
            if (byte == SOH || byte == STX) return byte;
            if (byte == CAN) {
                if (cancelled) return std::nullopt;
                cancelled = true;
                continue;
            }
            if (byte == EOT) {
                if (end_seen) {
                    cancel(link_);
                    return EOT;
                }
                end_seen = true;
            }
            ++errors;
        }
    }

    // Bad blocks, stray bytes and silent reads all count against the retry limit; only a new
    // good block clears the count, so a sender that keeps repeating a spoiled block is stopped.
    bool receive_blocks(std::uint8_t header) {
        // The first block must be numbered 1.
        std::uint8_t expected = 1;
        int errors = 0;
        bool cancelled = false;
        std::optional<std::uint8_t> byte = header;
        while (true) {
            if (byte == EOT) {
                // An EOT is ACKed once, and the transfer ends successfully.
                write_byte(link_, ACK);
                return true;
            }
            if (byte == SOH || byte == STX) {
                cancelled = false;
                const std::size_t size = byte == SOH ? 128 : 1024;
                const BlockResult result = read_block(size, expected);
                if (result == BlockResult::Bad) {
                    // The rest of a spoiled block is drained before the NAK, so its bytes are not
                    // taken as the next header.
                    drain(link_, options_.drain_timeout);
                    if (count_error(errors)) return false;
                    write_byte(link_, NAK);
                } else {
                    // A repeated block is ACKed but leaves the error count and the expected number
                    // unchanged.
                    if (result == BlockResult::Good) {
                        ++expected;
                        errors = 0;
                    }
                    write_byte(link_, ACK);
                }
            } else if (byte == CAN) {
                // A single CAN is ignored, and the next block header clears it, so only two CANs
                // with no block between them stop the transfer.
                if (cancelled) return false;
                cancelled = true;
            } else if (count_error(errors)) {
                return false;
            }
            byte = read_byte(link_, options_.read_timeout);
        }
    }

    // Counts one error; at the retry limit the sender is told to stop and true is returned.
    bool count_error(int& errors) {
        // At a retry of 10, the 10th error cancels here, one sooner than on the sending side.
        if (++errors < options_.retry) return false;
        cancel(link_);
        return true;
    }

    enum class BlockResult { Good, Repeated, Bad };

    BlockResult read_block(std::size_t size, std::uint8_t expected) {
        // The block number, its complement, the data and 1 or 2 check bytes are read as one
        // read_exact under a single deadline. A 1024-byte CRC block needs 2 + 1024 + 2 = 1028
        // bytes.
        const std::string rest =
            read_exact(link_, 2 + size + (crc_ ? 2 : 1), options_.read_timeout);
        if (rest.size() != 2 + size + (crc_ ? 2 : 1)) return BlockResult::Bad;
        const auto number = static_cast<std::uint8_t>(rest[0]);
        const auto complement = static_cast<std::uint8_t>(rest[1]);
        if (number != static_cast<std::uint8_t>(0xFF - complement)) return BlockResult::Bad;
        const std::string_view data = std::string_view(rest).substr(2, size);
        const std::string_view check = std::string_view(rest).substr(2 + size);
        const bool valid = crc_ ? crc16(data) == ((static_cast<std::uint8_t>(check[0]) << 8) |
                                                  static_cast<std::uint8_t>(check[1]))
                                : checksum8(data) == static_cast<std::uint8_t>(check[0]);
        if (!valid) return BlockResult::Bad;
        // Our ACK of the previous block was lost: the sender repeats it.
        if (number == static_cast<std::uint8_t>(expected - 1) && !out_.empty())
            return BlockResult::Repeated;
        // A block out of order is treated as Bad, so it is drained and NAKed.
        if (number != expected) return BlockResult::Bad;
        out_.append(data);
        return BlockResult::Good;
    }

    ByteStream& link_;
    std::string& out_;
    const ReceiveOptions& options_;
    bool crc_;
};

}  // namespace

std::uint16_t crc16(std::string_view data) {
    // Uses polynomial 0x1021, initial value 0, no reflection and no final xor: the XMODEM CRC,
    // whose check value for "123456789" is 0x31C3.
    boost::crc_optimal<16, 0x1021, 0, 0, false, false> crc;
    crc.process_bytes(data.data(), data.size());
    return crc.checksum();
}

std::uint8_t checksum8(std::string_view data) {
    std::uint8_t sum = 0;
    // The sum wraps modulo 256: the bytes FF 02 give 01.
    for (char c : data) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    return sum;
}

bool send(ByteStream& link, std::string_view data, const SendOptions& options) {
    const auto crc = await_opening(link, options);
    if (!crc) return false;
    std::uint8_t number = 1;
    // Empty data sends no blocks, only the EOT after the opening byte.
    for (std::size_t at = 0; at < data.size(); at += options.block_size) {
        const std::string block =
            frame_block(data.substr(at, options.block_size), options.block_size, number++, *crc);
        if (!send_until_acknowledged(link, block, options)) return false;
    }
    const char end = static_cast<char>(EOT);
    // The EOT is resent until it is ACKed, under the same retry limit as the blocks.
    return send_until_acknowledged(link, std::string_view(&end, 1), options);
}

bool receive(ByteStream& link, std::string& out, const ReceiveOptions& options) {
    // Received data is appended to `out` rather than replacing it.
    return Receiver(link, out, options).run();
}

}  // namespace xmodem
