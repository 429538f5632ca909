/*
 * Sends flash command files to the board's bootloader over a serial port with XMODEM, and splits
 * large payloads into 1 MiB command files sent one after another. xmodem_send_receive_file opens
 * the port and wraps it in a CountedStream, so each piece written advances both the console bar
 * and the shared job progress. It then sends the file and, when asked, receives the response into
 * "resp.dat" and decodes it with parse_response_evm. send_file_by_parts writes each part to its
 * own file and points the LineCfg's filename and offset at that part while create_temp_file builds
 * its command file. It restores both fields before returning, whether the part succeeded or
 * failed. Link failures come back as a TransferResult with `error` set, while errors reading or
 * writing files can still throw.
 */
#include "uart_morvex/flash_transfer.hpp"

#include "platform/console.hpp"
#include "platform/console_progress_bar.hpp"
#include "platform/whole_file.hpp"
#include "uart_morvex/flash_config.hpp"
#include "uart_morvex/flash_progress.hpp"
#include "uart_morvex/transfer_format.hpp"
#include "uart_morvex/xmodem.hpp"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Every piece the exchange writes advances the bar and the job's progress before it goes out.
class CountedStream : public ByteStream {
  public:
    // The stream owns neither reference, so the port and the bar must outlive it.
    CountedStream(ByteStream& link, ConsoleProgressBar& bar) : link_(link), bar_(bar) {}

    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override {
        return link_.read_some(data, size, timeout);
    }
    // Every write is counted, including framing bytes, resent blocks and the receiver's "C", NAK
    // and ACK bytes, and it is counted before the link sees it.
    void write_all(std::string_view data) override {
        bar_.update(data.size());
        record_bytes_sent(data.size());
        link_.write_all(data);
    }

  private:
    ByteStream& link_;
    ConsoleProgressBar& bar_;
};

// The stream is checked after close so that a failed open, write or flush all end in the same
// exception.
void write_whole_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("could not write " + path);
}

// Every occurrence of the suffix is removed, not only a trailing one: "a.tmp.bin.tmp" becomes
// "a.bin.tmp" and then "a.bin".
std::string without_tmp_suffix(std::string name) {
    for (auto at = name.find(TMP_SUFFIX); at != std::string::npos; at = name.find(TMP_SUFFIX))
        name.erase(at, TMP_SUFFIX.size());
    return name;
}

void report_link_failure(const char* direction) {
    console_line("");
    console_line(
        fmt::format("[ERROR] XMODEM {} failed, no response OR incorrect response from EVM "
                    "OR cancelled by user,",
                    direction));
    console_line("Power cycle EVM and run this script again !!!");
}

// Send times are kept to two decimal places; so is their sum over the parts of a command, which
// floating-point addition alone would leave a hair off (0.1 + 0.2).
double in_hundredths(double seconds) {
    // For example, 1.234 becomes 123.4, rounds to 123 and returns 1.23.
    return std::round(seconds * 100.0) / 100.0;
}

TransferResult failure(std::string text) {
    // A failure carries no message and zero seconds.
    return TransferResult{std::move(text), "", 0};
}

bool exists(const std::string& path) {
    std::error_code ignored;
    // The error_code overload makes a permission or path error read as "not found" instead of
    // throwing.
    return fs::exists(path, ignored);
}

// Receives the bootloader's answer into "resp.dat" and decodes it.
std::optional<std::string> receive_response(ByteStream& link,
                                            std::chrono::milliseconds read_timeout) {
    // The response is written to a file because parse_response_evm reads from a path. The file is
    // removed only after a successful receive and decode.
    const std::string response_file = "resp.dat";
    std::ofstream out(response_file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("could not create " + response_file);
    std::string response;
    xmodem::ReceiveOptions options;
    options.read_timeout = read_timeout;
    const bool received = xmodem::receive(link, response, options);
    out.write(response.data(), static_cast<std::streamsize>(response.size()));
    out.close();
    // The received bytes are written before the result is checked, so a failed receive leaves
    // whatever arrived in "resp.dat".
    if (!received || !out) return std::nullopt;
    std::string message = parse_response_evm(response_file);
    fs::remove(response_file);
    return message;
}

}  // namespace

// Any exception from the SerialPort constructor is turned into a null return.
std::unique_ptr<SerialPort> open_serial_port(const std::string& serial_port, int baudrate) {
    try {
        return std::make_unique<SerialPort>(serial_port, baudrate);
    } catch (const std::exception&) {
        console_line(
            fmt::format("[ERROR] Serial port [{}] not found or not accessible !!!", serial_port));
        return nullptr;
    }
}

void close_serial_port(std::unique_ptr<SerialPort>& ser) {
    ser.reset();
}

TransferResult xmodem_send_receive_file(const std::string& filename, const std::string& serialport,
                                        int baudrate, bool get_response,
                                        std::chrono::milliseconds read_timeout) {
    if (!exists(filename)) {
        console_line(fmt::format("[ERROR] File [{}] not found !!!", filename));
        return failure(filename + " file not found ");
    }
    const std::string data = read_whole_file(filename);
    // The bar is labelled with the source name without ".tmp", while its total is the file size.
    ConsoleProgressBar bar(data.size(), "bytes", "Sending " + without_tmp_suffix(filename));
    std::unique_ptr<SerialPort> port = open_serial_port(serialport, baudrate);
    if (!port) return failure(fmt::format("Unable to Open {} Port", serialport));
    CountedStream link(*port, bar);

    xmodem::SendOptions options;
    // With 10 retries, a block can be written up to 11 times before the sender cancels.
    options.retry = 10;
    options.read_timeout = read_timeout;
    const auto started = std::chrono::steady_clock::now();
    bool sent = false;
    // Exceptions from the link are treated like any other failed send.
    try {
        sent = xmodem::send(link, data, options);
    } catch (const std::exception&) {
        sent = false;
    }
    // Only the send is timed; the wait for the response is not.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const double seconds = in_hundredths(took.count());
    if (!sent) {
        report_link_failure("send");
        return failure(XMODEM_SEND_FAILED);
    }
    std::string message;
    if (get_response) {
        std::optional<std::string> decoded;
        try {
            // The response is read through the same counted stream, so the receiver's control
            // bytes also count toward the progress.
            decoded = receive_response(link, read_timeout);
        } catch (const std::exception&) {
            decoded.reset();
        }
        if (!decoded) {
            report_link_failure("recv");
            return failure(XMODEM_SEND_FAILED);
        }
        message = *decoded;
    }
    close_serial_port(port);
    bar.close();
    return TransferResult{std::nullopt, message, seconds};
}

// For example, 1048577 bytes gives [1048576, 256], since the remainder 1 rounds up to (1 + 255) /
// 256 * 256 = 256. 300 bytes gives [512], and 0 bytes gives no parts.
std::vector<std::uint64_t> flash_part_sizes(std::uint64_t size) {
    std::vector<std::uint64_t> parts(size / BOOTLOADER_MORVEX_BUF_SIZE_BYTES,
                                     BOOTLOADER_MORVEX_BUF_SIZE_BYTES);
    if (const std::uint64_t rest = size % BOOTLOADER_MORVEX_BUF_SIZE_BYTES) {
        parts.push_back((rest + 255) / 256 * 256);
    }
    return parts;
}

// Both `filename` and `offset` must be set, or value() throws std::bad_optional_access.
TransferResult send_file_by_parts(LineCfg& l_cfg, const std::string& s_port,
                                  const FlashLinkSettings& link) {
    const std::optional<std::string> source = l_cfg.filename;
    const std::optional<std::string> source_offset = l_cfg.offset;
    const std::string payload = read_whole_file(source.value());
    // The base is 64-bit, so an offset that passes 32 bits is caught only later, by
    // create_temp_file.
    const std::uint64_t base = get_numword(source_offset.value());

    TransferResult total;
    std::uint64_t at = 0;
    // An empty payload sends nothing and returns a result with no error and 0 seconds.
    const std::vector<std::uint64_t> parts = flash_part_sizes(payload.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::string part = payload.substr(at, parts[k]);
        // Only the last part is shorter than its size; it is zero-filled up to the rounded size.
        part.resize(parts[k], '\0');
        // Part files are named after the source, such as "app.bin.part1".
        const std::string part_file = *source + ".part" + std::to_string(k + 1);
        write_whole_file(part_file, part);
        l_cfg.filename = part_file;
        // The offset is written back as lowercase "0x" hex, which get_numword parses.
        l_cfg.offset = fmt::format("0x{:x}", base + at);
        const std::string command_file = create_temp_file(l_cfg);
        TransferResult result =
            xmodem_send_receive_file(command_file, s_port, link.baudrate, true, link.read_timeout);
        // On failure, this part's data and command files are left in place.
        if (result.error) {
            l_cfg.filename = source;
            l_cfg.offset = source_offset;
            return result;
        }
        total.seconds = in_hundredths(total.seconds + result.seconds);
        // Only the last part's response is kept.
        total.message = result.message;
        fs::remove(part_file);
        fs::remove(command_file);
        at += parts[k];
    }
    l_cfg.filename = source;
    l_cfg.offset = source_offset;
    return total;
}
