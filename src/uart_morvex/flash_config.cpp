/*
 * Reads a flash configuration file and turns each line into a validated command.
 * split_config_lines breaks the text into lines, the tokenizer turns each line into key=value
 * options, and LineCfg::validate checks the options an operation needs and that its files open.
 * Validation also adds the du size of each named file to the shared flash progress total, so
 * parsing sets the job size. FileCfg keeps accepted commands and their text in step, remembers the
 * single flash writer line, and gathers a numbered error for every rejected line.
 */
#include "uart_morvex/flash_config.hpp"

#include "platform/child_process.hpp"
#include "platform/nul_free.hpp"
#include "platform/whole_file.hpp"
#include "uart_morvex/flash_line_tokenizer.hpp"
#include "uart_morvex/flash_progress.hpp"
#include "uart_morvex/transfer_format.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace {

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Operations that must carry --flash-offset; the xip variants do not.
bool needs_offset(std::string_view optype) {
    return one_of(optype, {"flash", "flashverify", "erase", "flash-emmc", "flashverify-emmc"});
}

// Operations that send a file, and so need --file naming a file that exists.
bool carries_payload(std::string_view optype) {
    return one_of(optype, {"flash", "flashverify", "flash-xip", "flashverify-xip", "flash-emmc",
                           "flashverify-emmc"});
}

using Options = std::vector<std::pair<std::string, std::string>>;

// Returns a pointer into options, valid while options lives; flash_line_options keeps one entry
// per key, holding the last value given.
const std::string* option(const Options& options, std::string_view key) {
    for (const auto& [k, v] : options)
        if (k == key) return &v;
    return nullptr;
}

// For example, missing("offset", "erase") gives "[ERROR] Operation selected was erase, but no
// offset provided !!!".
std::string missing(std::string_view what, const std::string& optype) {
    return "[ERROR] Operation selected was " + optype + ", but no " + std::string(what) +
           " provided !!!";
}

}  // namespace

LineCfg::LineCfg(std::optional<std::string> line_, std::optional<std::string> filename_,
                 std::optional<std::string> optype_, std::optional<std::string> offset_,
                 std::optional<std::string> erase_size_, std::optional<std::string> flashwriter_,
                 std::string cfg_src_)
    : line(std::move(line_)),
      filename(std::move(filename_)),
      optype(std::move(optype_)),
      offset(std::move(offset_)),
      erase_size(std::move(erase_size_)),
      flashwriter(std::move(flashwriter_)),
      cfg_src(std::move(cfg_src_)) {}

std::vector<std::pair<std::string, std::string>> LineCfg::parse_to_dict(
    std::string_view config_string) {
    return flash_line_options(config_string);
}

std::string LineCfg::validate() {
    return cfg_src == "cmd" ? validate_cmd() : validate_cfg_line();
}

// A job without a configuration file has no command-line options to take commands from.
std::string LineCfg::validate_cmd() {
    found_flashwriter_cmd = false;
    ops_invalid = true;
    exit_now = true;
    return "[ERROR] No operation type mentioned !!!";
}

std::string LineCfg::validate_cfg_line() {
    // A missing line reads as empty. Empty, blank and comment-only lines have no options and come
    // back as INVALID_LINE.
    const Options options = parse_to_dict(line.value_or(""));
    if (options.empty()) return std::string(INVALID_LINE);

    // A flash writer line needs nothing else; other options on the same line are ignored.
    if (const std::string* writer = option(options, "--flash-writer")) {
        flashwriter = *writer;
        if (!file_can_be_opened(*writer)) return "[ERROR] Flashwriter file not found !!!";
        flash_progress().TOTAL_SIZE += du_file_size(*writer);
        return "";
    }

    const std::string* operation = option(options, "--operation");
    if (!operation) return "[ERROR] No file operation specified !!!";
    optype = *operation;

    // Options are checked in this order and the first missing one is returned. For example, flash
    // with neither offset nor file reports the offset.
    if (needs_offset(*optype)) {
        const std::string* value = option(options, "--flash-offset");
        if (!value) return missing("offset", *optype);
        offset = *value;
    }
    if (carries_payload(*optype)) {
        const std::string* value = option(options, "--file");
        if (!value) return missing("filename", *optype);
        filename = *value;
    }
    if (*optype == "erase") {
        const std::string* value = option(options, "--erase-size");
        if (!value) return missing("erase size", *optype);
        erase_size = *value;
    }
    // Files are checked only once every option is present, and a size is added to the total only
    // after the file opens.
    if (carries_payload(*optype)) {
        if (!file_can_be_opened(*filename)) return "[ERROR] File not found !!!";
        flash_progress().TOTAL_SIZE += du_file_size(*filename);
    }
    // The type is checked against optypewords last, so a known type with a missing option reports
    // the option instead.
    if (!optypewords.contains(*optype)) return "[ERROR] Invalid File Operation type !!!";
    return "";
}

FileCfg::FileCfg(std::string filename_) : filename(std::move(filename_)) {}

std::string FileCfg::parse() {
    const std::string text = read_utf8_file(filename);

    std::size_t line_number = 0;
    // Line numbers count every physical line, blank and comment lines included, so errors point at
    // the right line of the file.
    for (const std::string& line : split_config_lines(text)) {
        ++line_number;
        LineCfg cfg(line);
        const std::string result = cfg.validate();
        // Lines without options are skipped quietly rather than reported.
        if (result == INVALID_LINE) continue;
        if (!result.empty()) {
            add_error(line_number, result);
        } else if (cfg.flashwriter && flash_writer_index) {
            add_error(line_number, "[ERROR] Redefinition of flash writer !!!");
        } else {
            // The index is taken before accept() pushes, so it names the writer's slot in both
            // cfgs and lines.
            if (cfg.flashwriter) flash_writer_index = cfgs.size();
            accept(std::move(cfg));
        }
    }
    if (errors.empty()) return "";
    std::string summary =
        "Parsing config file ... ERROR. " + std::to_string(errors.size()) + " error(s).\n\n";
    // Each error already ends in a newline, so joining them with another newline leaves a blank
    // line between them.
    for (std::size_t i = 0; i < errors.size(); ++i) summary += (i ? "\n" : "") + errors[i];
    return summary;
}

void FileCfg::add_error(std::size_t line_number, const std::string& message) {
    errors.push_back("[ERROR] Parsing error found on line " + std::to_string(line_number) + " of " +
                     filename + "\n" + message + "\n");
}

void FileCfg::accept(LineCfg&& cfg) {
    std::string text = cfg.line.value_or("");
    // Removes only the single line end that split_config_lines appended.
    if (text.ends_with('\n')) text.pop_back();
    lines.push_back(std::move(text));
    cfgs.push_back(std::move(cfg));
}

// For example, "a\r\nb\rc" gives "a\n", "b\n" and "c". An empty text gives no lines, and a text
// ending in a line end gives no trailing empty line.
std::vector<std::string> split_config_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR followed by LF counts as one line end; checking i + 1 first keeps a final CR from
            // reading past the text.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            current.push_back('\n');
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

bool file_can_be_opened(const std::string& path) {
    require_nul_free(path, "file name");
    // O_CLOEXEC keeps a child process started on another thread meanwhile from inheriting the
    // descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Every way of naming nothing: no such entry, a path through a regular file, or a name
        // too long to exist.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return false;
        throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + path + "'");
    }
    struct stat info {};
    // A folder opens read-only on Linux, so fstat is needed to tell it apart from a file.
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    if (folder) throw std::runtime_error("Is a directory: '" + path + "'");
    return true;
}

std::uint64_t du_file_size(const std::string& path) {
    // "--" keeps a path that begins with a hyphen from being read as an option of du.
    SpawnOptions options;
    options.capture_output = true;
    // du -b prints the size, a tab and the path; for example, "1024\t/x" gives 1024.
    const ProcessResult result = run_process({"du", "-b", "--", path}, options);
    if (result.exit_status != 0)
        throw std::runtime_error("du -b " + path + " failed with status " +
                                 std::to_string(result.exit_status));
    // With no tab, the whole output is parsed, trailing newline included, and the used check
    // fails.
    const std::string size = result.output.substr(0, result.output.find('\t'));
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(size, &used);
        if (used != size.size()) throw std::invalid_argument(size);
        return value;
    } catch (const std::logic_error&) {
        throw std::runtime_error("du -b " + path + " gave no size: " + result.output);
    }
}
