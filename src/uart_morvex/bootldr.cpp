/*
 * Drives one flash job from a configuration file. FileCfg parses and validates every line, and the
 * flash writer, if one is named, is sent first. Each remaining command then goes over the serial
 * port, either as one XMODEM transfer of a temporary command file or in parts for large flash
 * payloads. Building a BootLdr resets the shared progress, and the settings in link apply to every
 * transfer. The first transfer error ends the job and is returned.
 */
#include "uart_morvex/bootldr.hpp"

#include "platform/console.hpp"
#include "platform/nul_free.hpp"
#include "platform/real_text.hpp"
#include "uart_morvex/flash_config.hpp"
#include "uart_morvex/flash_progress.hpp"
#include "uart_morvex/transfer_format.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Only flash and flashverify are split. Because the test is >=, a payload whose size plus the
// header exactly fills the buffer already goes in parts.
bool sent_by_parts(const LineCfg& cfg, std::uint64_t payload_size) {
    return payload_size + BOOTLOADER_MORVEX_HEADER_SIZE >= BOOTLOADER_MORVEX_BUF_SIZE_BYTES &&
           (cfg.optype == "flash" || cfg.optype == "flashverify");
}

// Erase names no file; other types report the file name (empty when absent), its size and the
// transfer time.
std::string sent_line(const LineCfg& cfg, std::uint64_t payload_size, double seconds) {
    if (cfg.optype == "erase") return "Sent flash erase command.";
    if (cfg.optype == "flash-phy-tuning-data")
        return fmt::format("Sent flash phy tuning data in {}s.", real_text(seconds));
    return fmt::format("Sent {} of size {} bytes in {}s.", cfg.filename.value_or(""), payload_size,
                       real_text(seconds));
}

}  // namespace

BootLdr::BootLdr() {
    reset_flash_progress();
}

std::optional<std::string> BootLdr::main(const std::string& Comport,
                                         const std::optional<std::string>& filepath) {
    // This record has every field empty and source cmd, so its validate() always fails and sets
    // exit_now.
    LineCfg command_record(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, "cmd");
    serialport = Comport;
    config_file = filepath;

    // Without a file, validation always sets exit_now, so this branch returns before *filepath is
    // read.
    if (!filepath) {
        console_line(command_record.validate());
        if (command_record.exit_now) return "Command line CFG verification failed.";
    }
    require_nul_free(*filepath, "file name");
    std::error_code ignored;
    if (!fs::exists(*filepath, ignored)) {
        console_line(fmt::format("[ERROR] Configuration file [{}] not found !!!", *filepath));
        return "Default.cfg File not found";
    }

    console_line("");
    console_line("Parsing config file ...");
    FileCfg file_cfg(*filepath);
    // parse() gives an empty string on success, otherwise a summary of every rejected line, which
    // is shown and returned as the failure.
    const std::string parsed = file_cfg.parse();
    if (!parsed.empty()) {
        console_line(parsed);
        return parsed;
    }
    // The count includes the flash writer line, so the writer is shown as command 1 of count.
    const std::size_t count = file_cfg.lines.size();
    console_line(fmt::format("Parsing config file ... SUCCESS. Found {} command(s) !!!", count));
    console_line("");

    if (file_cfg.flash_writer_index) {
        const std::string writer = *file_cfg.cfgs[*file_cfg.flash_writer_index].flashwriter;
        if (auto error = send_flash_writer(writer, count)) return error;
    }

    // The writer's slot is skipped because send_flash_writer already sent it; every other command
    // keeps its position in cfgs as its number.
    for (std::size_t i = 0; i < file_cfg.cfgs.size(); ++i) {
        if (file_cfg.flash_writer_index == i) continue;
        LineCfg& cfg = file_cfg.cfgs[i];
        console_line(fmt::format("Executing command {} of {} ...", i + 1, count));
        console_line(fmt::format("Command arguments : {}", file_cfg.lines[i]));
        // Commands without a file count as size 0.
        const std::uint64_t payload_size = cfg.filename ? fs::file_size(*cfg.filename) : 0;

        std::optional<std::string> command_file;
        TransferResult result;
        if (sent_by_parts(cfg, payload_size)) {
            result = send_file_by_parts(cfg, Comport, link);
        } else {
            // Small commands go through a temporary file, which is sent in one transfer and
            // removed once the command has succeeded.
            command_file = create_temp_file(cfg);
            result = xmodem_send_receive_file(*command_file, Comport, link.baudrate, true,
                                              link.read_timeout);
        }
        // The first failing transfer ends the job, so later commands are not sent.
        if (result.error) return result.error;
        console_line(sent_line(cfg, payload_size, result.seconds));
        // The bootloader's status is for the operator; it does not decide the job.
        console_line(result.message);
        if (command_file) fs::remove(*command_file, ignored);
    }
    console_line("All commands from config file are executed !!!");
    return std::nullopt;
}

// main() sets serialport before calling this, so *serialport is present here.
std::optional<std::string> BootLdr::send_flash_writer(const std::string& path, std::size_t count) {
    console_line(fmt::format("Executing command {} of {} ...", 1, count));
    console_line(fmt::format("Found flash writer ... sending {}", path));
    console_line("#######[Executing Flash writer]#######");
    const TransferResult result =
        xmodem_send_receive_file(path, *serialport, link.baudrate, false, link.read_timeout);
    if (result.error) return result.error;
    console_line(fmt::format("Sent flashwriter {} of size {} bytes in {}s.", path,
                             fs::file_size(path), real_text(result.seconds)));
    console_line("");
    return std::nullopt;
}
