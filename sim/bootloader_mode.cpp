// The board's serial bootloader on a pseudo-terminal: receives command files over XMODEM-1K,
// carries them out on a flash image kept on disk and answers each with a response file.
#include "paced_stream.hpp"
#include "pty_device.hpp"
#include "sim_modes.hpp"
#include "virtual_flash.hpp"

#include "uart_morvex/transfer_format.hpp"
#include "uart_morvex/xmodem.hpp"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

// Set from the signal handler and polled by every loop here and by StoppableLine.
std::atomic<bool> stop_requested{false};

void request_stop(int) {
    stop_requested = true;
}

struct BootloaderOptions {
    std::string link;
    std::string flash_image = "board-flash.img";
    std::string emmc_image;
    std::uint64_t capacity = 64ull << 20;
    std::optional<std::string> status;
    bool silent = false;
    bool cancel = false;
    int baud = 115200;
    bool pace = false;
    int ask_interval_ms = 100;
    int answer_timeout_ms = 10000;
};

// A 16-byte response made of the response magic, the status word, the number of command-file bytes
// handled, and zero.
std::string response_file(std::uint32_t status, std::uint32_t handled) {
    Bootloader_MorvexFileHeader words;  // reuse the packing: magic, status, two more words
    words.magicNumber = BOOTLOADER_MORVEX_RESP_HEADER_MAGIC_NUMBER;
    words.operationTypeAndFlags = status;
    words.offset = handled;
    words.eraseSize = 0;
    const auto bytes = words.to_bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), 16);
}

// Ends whatever exchange is under way once a stop is requested.
class StoppableLine : public ByteStream {
  public:
    explicit StoppableLine(ByteStream& inner) : inner_(inner) {}
    // Checking before each call lets a stop end an XMODEM exchange at its next read or write. The
    // LinkError reaches run_bootloader_mode, which exits with 0 once a stop was requested.
    std::size_t read_some(std::uint8_t* data, std::size_t size,
                          std::chrono::milliseconds timeout) override {
        if (stop_requested) throw LinkError("stopped");
        return inner_.read_some(data, size, timeout);
    }
    void write_all(std::string_view data) override {
        if (stop_requested) throw LinkError("stopped");
        inner_.write_all(data);
    }

  private:
    ByteStream& inner_;
};

// Covers SIGTERM and SIGINT. The handler only sets the flag, so shutdown happens wherever a loop
// next looks at it.
void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Answers every opening with two CAN bytes, as a bootloader that refuses transfers.
void serve_cancelling(ByteStream& line, PtyDevice& device, const BootloaderOptions& options) {
    while (!stop_requested) {
        device.discard_unread_output();
        line.write_all("\x18\x18");
        std::uint8_t buffer[2048];
        // Whatever the host sends is read and thrown away; the timeout sets how often the cancel
        // bytes are repeated.
        line.read_some(buffer, sizeof buffer, std::chrono::milliseconds(options.ask_interval_ms));
    }
}

void serve(ByteStream& line, PtyDevice& device, PacedStream* paced,
           const BootloaderOptions& options) {
    // Flash and eMMC images share one capacity. Without --emmc-image, the eMMC image sits beside
    // the flash image with an .emmc suffix.
    VirtualFlash flash(options.flash_image, options.capacity);
    VirtualFlash emmc(
        options.emmc_image.empty() ? options.flash_image + ".emmc" : options.emmc_image,
        options.capacity);
    const bool force_status = options.status.has_value();
    // The status word is parsed once before the loop, not for each command.
    const auto forced_status =
        force_status ? static_cast<std::uint32_t>(get_numword(*options.status)) : 0u;

    xmodem::ReceiveOptions receiving;
    receiving.retry = 1 << 30;  // a bootloader asks until a host answers
    receiving.read_timeout = std::chrono::milliseconds(options.ask_interval_ms);
    receiving.drain_timeout = std::chrono::milliseconds(options.ask_interval_ms);
    // Requests that nobody answered never reach a host; the wire report leaves them out.
    std::uint64_t unanswered = 0;
    // Each call discards unread output and increments the counter that the wire report subtracts
    // from bytes_out.
    receiving.on_unanswered_request = [&] {
        device.discard_unread_output();
        ++unanswered;
    };
    xmodem::SendOptions answering;
    answering.block_size = 128;
    answering.read_timeout = std::chrono::milliseconds(options.answer_timeout_ms);

    while (!stop_requested) {
        std::string file;
        // When receive gives up, the loop starts over after checking the stop flag again.
        if (!xmodem::receive(line, file, receiving)) continue;
        // A file shorter than 4 bytes, or one whose first word is not the command magic, counts as
        // the flash writer.
        if (file.size() < 4 ||
            little_endian_word(file.substr(0, 4)) != BOOTLOADER_MORVEX_FILE_HEADER_MAGIC_NUMBER) {
            // Anything but a command file is the flash writer program; it runs without answer.
            std::printf("bootloader: flash writer loaded (%zu bytes)\n", file.size());
            std::fflush(stdout);
            continue;
        }
        std::string report;
        std::uint32_t status = BOOTLOADER_MORVEX_STATUSCODE_SUCCESS;
        if (force_status) {
            status = forced_status;
            report = "answering the given status";
        } else {
            // apply_command carries the command out on the images and fills `report`. With
            // --status this call is skipped entirely, so the images stay untouched.
            status = apply_command(file, flash, emmc, report);
        }
        std::printf("bootloader: %s -> status 0x%08X\n", report.c_str(), status);
        std::fflush(stdout);
        // The handled count is the whole file's size, truncated to 32 bits.
        const auto handled = static_cast<std::uint32_t>(file.size());
        // A refused response is only logged, and the bootloader goes back to waiting for the next
        // file.
        if (!xmodem::send(line, response_file(status, handled), answering)) {
            std::printf("bootloader: the host did not take the response\n");
        }
        // The byte counters exist only when pacing is on.
        if (paced) {
            std::printf("bootloader: wire in=%llu out=%llu\n",
                        static_cast<unsigned long long>(paced->bytes_in()),
                        static_cast<unsigned long long>(paced->bytes_out() - unanswered));
        }
        std::fflush(stdout);
    }
}

}  // namespace

int run_bootloader_mode(int argc, char** argv) {
    BootloaderOptions options;
    CLI::App app{"board-sim bootloader: the board's serial bootloader on a pseudo-terminal"};
    std::string mode;
    // --mode is accepted and ignored, so the same argument list that chose this mode also parses
    // here.
    app.add_option("--mode", mode);
    app.add_option("--link", options.link, "symbolic link to make to the line's device")
        ->required();
    app.add_option("--flash-image", options.flash_image, "file that holds the board's flash");
    app.add_option("--emmc-image", options.emmc_image, "file that holds the board's eMMC");
    app.add_option("--flash-size", options.capacity, "capacity of flash and eMMC in bytes");
    app.add_option("--status", options.status,
                   "answer this status word to every command and carry out none");
    app.add_flag("--silent", options.silent, "never answer");
    app.add_flag("--cancel", options.cancel, "cancel every transfer");
    app.add_option("--baud", options.baud, "the line's baud rate");
    app.add_flag("--pace", options.pace, "carry bytes no faster than the baud rate allows");
    app.add_option("--ask-interval-ms", options.ask_interval_ms,
                   "how often an idle bootloader asks for a transfer");
    app.add_option("--answer-timeout-ms", options.answer_timeout_ms,
                   "how long to wait for the host to take a response");
    // On a parse error or --help, this macro returns from the function.
    CLI11_PARSE(app, argc, argv);

    // The handlers are installed before the device is made, so a signal during setup also sets the
    // flag.
    install_stop_handlers();
    try {
        PtyDevice device(options.link);
        std::printf("bootloader: listening on %s\n", options.link.c_str());
        std::fflush(stdout);
        std::optional<PacedStream> paced;
        if (options.pace) paced.emplace(device, options.baud);
        // line keeps a reference to paced or to device, and both are declared before it so they
        // outlive it. With --pace, all traffic goes through the pacing stream.
        StoppableLine line(paced ? static_cast<ByteStream&>(*paced) : device);
        // --silent takes precedence over --cancel, and a silent board never reads or writes the
        // line.
        if (options.silent) {
            while (!stop_requested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (options.cancel) {
            serve_cancelling(line, device, options);
        } else {
            // serve gets the pacing stream only for its byte counters.
            serve(line, device, paced ? &*paced : nullptr, options);
        }
    } catch (const std::exception& error) {
        // After a stop, the exception is taken as the stop itself and the exit code is 0.
        if (stop_requested) return 0;
        std::fprintf(stderr, "board-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
