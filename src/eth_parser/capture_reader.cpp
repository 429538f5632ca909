/*
 * Reads a classic pcap file through one fixed buffer with plain descriptor reads. The constructor
 * reads until the 24-byte file header is in the buffer, takes the byte order and timestamp unit
 * from its magic, and sets begin_ just past the header. next() hands out records as views into the
 * buffer and calls refill() to move unread bytes to the front and read more whenever a header or
 * body is incomplete. A read failure or an oversized length sets error_, which stops every later
 * call; mark_complete() makes leftover bytes an error once the file will not grow.
 */
#include "eth_parser/capture_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t FILE_HEADER_BYTES = 24;
constexpr std::size_t RECORD_HEADER_BYTES = 16;
// No capture tool keeps more of a frame than this (libpcap's own bound).
constexpr std::uint32_t LARGEST_RECORD = 262144;
// Large reads save most of the system calls; a buffer that stays within the processor's L2
// cache leaves the records there for the checks that read them right after.
constexpr std::size_t BUFFER_BYTES = 384 * 1024;
// The largest record with its header is 262160 bytes, so after refill moves the unread bytes to
// the front, a whole record always has room.
static_assert(BUFFER_BYTES >= RECORD_HEADER_BYTES + LARGEST_RECORD, "a record must fit whole");

// Read in the other byte order, either magic marks a file whose fields must be swapped.
constexpr std::uint32_t MICROSECOND_MAGIC = 0xA1B2C3D4;
constexpr std::uint32_t NANOSECOND_MAGIC = 0xA1B23C4D;

// memcpy reads unaligned bytes in the host's order; field() applies the file's swap.
std::uint32_t plain_u32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

std::runtime_error system_failure(const std::string& path) {
    return std::runtime_error(path + ": " + std::strerror(errno));
}

}  // namespace

CaptureReader::CaptureReader(const std::string& path)
    : buffer_(std::make_unique<std::uint8_t[]>(BUFFER_BYTES)) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw system_failure(path);
    try {
        while (end_ < FILE_HEADER_BYTES) {
            // The first read may bring more than the header; the extra bytes stay as the start of
            // the records.
            const ssize_t got = ::read(fd_, buffer_.get() + end_, BUFFER_BYTES - end_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw system_failure(path);
            if (got == 0) throw std::runtime_error(path + ": no whole capture file header");
            end_ += static_cast<std::size_t>(got);
        }
        const std::uint32_t magic = plain_u32(buffer_.get());
        swapped_ = magic == __builtin_bswap32(MICROSECOND_MAGIC) ||
                   magic == __builtin_bswap32(NANOSECOND_MAGIC);
        const std::uint32_t ordered = swapped_ ? __builtin_bswap32(magic) : magic;
        if (ordered != MICROSECOND_MAGIC && ordered != NANOSECOND_MAGIC)
            throw std::runtime_error(path + ": unknown file format");
        if (ordered == NANOSECOND_MAGIC) fraction_unit_ = 1e-9;
    } catch (...) {
        ::close(fd_);
        // A constructor that throws gets no destructor call, so the descriptor is closed before
        // rethrowing.
        throw;
    }
    begin_ = FILE_HEADER_BYTES;
}

CaptureReader::~CaptureReader() {
    ::close(fd_);
}

std::uint32_t CaptureReader::field(const std::uint8_t* at) const {
    const std::uint32_t value = plain_u32(at);
    return swapped_ ? __builtin_bswap32(value) : value;
}

bool CaptureReader::refill() {
    if (begin_ > 0) {
        // Example: begin_ 300000 and end_ 300010 leave 10 bytes at the front and room for 393206
        // more.
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    bool more = false;
    // Reads until the buffer is full or the file ends for now; a short read does not end the loop.
    while (end_ < BUFFER_BYTES) {
        const ssize_t got = ::read(fd_, buffer_.get() + end_, BUFFER_BYTES - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Kept in error_, so next() refuses every later call.
            error_ = std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        end_ += static_cast<std::size_t>(got);
        more = true;
    }
    return more;
}

bool CaptureReader::next(double& timestamp, Bytes& frame) {
    if (!error_.empty()) return false;
    if (end_ - begin_ < RECORD_HEADER_BYTES && !refill()) return false;
    if (end_ - begin_ < RECORD_HEADER_BYTES) return false;
    const std::uint8_t* header = buffer_.get() + begin_;
    // Bytes 8 to 11 of a record header hold its captured length; bytes 0 to 7 hold the time.
    const std::uint32_t length = field(header + 8);
    if (length > LARGEST_RECORD) {
        error_ = "record of " + std::to_string(length) + " bytes, more than any capture keeps";
        return false;
    }
    const std::size_t whole = RECORD_HEADER_BYTES + length;
    if (end_ - begin_ < whole) {
        // A refill moves the buffer's contents, so the header pointer is taken again; a record
        // still incomplete stays unconsumed for a later call.
        if (!refill() || end_ - begin_ < whole) return false;
        header = buffer_.get() + begin_;
    }
    // Example: seconds 10 and fraction 500000 in a microsecond file give 10.5.
    timestamp = static_cast<double>(field(header)) +
                static_cast<double>(field(header + 4)) * fraction_unit_;
    frame = Bytes(header + RECORD_HEADER_BYTES, length);
    begin_ += whole;
    return true;
}

void CaptureReader::mark_complete() {
    // An earlier error is kept; only leftover bytes become a new one.
    if (error_.empty() && holds_partial_record()) {
        error_ = "the last record is cut short (" + std::to_string(end_ - begin_) + " bytes)";
    }
}
