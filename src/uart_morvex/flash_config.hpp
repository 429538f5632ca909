#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One flash command of a flash configuration file. Validation results are "" for a valid
// command (or flash writer line), "invalid_line" for a line without options, else the error.
class LineCfg {
  public:
    explicit LineCfg(std::optional<std::string> line = std::nullopt,
                     std::optional<std::string> filename = std::nullopt,
                     std::optional<std::string> optype = std::nullopt,
                     std::optional<std::string> offset = std::nullopt,
                     std::optional<std::string> erase_size = std::nullopt,
                     std::optional<std::string> flashwriter = std::nullopt,
                     std::string cfg_src = "cfg");

    static std::vector<std::pair<std::string, std::string>> parse_to_dict(
        std::string_view config_string);

    // Adds the sizes of the files that the command names to the job total.
    std::string validate();

    std::optional<std::string> line;
    std::optional<std::string> filename;
    std::optional<std::string> optype;
    std::optional<std::string> offset;
    std::optional<std::string> erase_size;
    std::optional<std::string> flashwriter;
    std::string cfg_src;
    bool found_flashwriter_cmd = false;
    bool ops_invalid = false;
    bool exit_now = false;

  private:
    std::string validate_cfg_line();
    std::string validate_cmd();
};

inline constexpr std::string_view INVALID_LINE = "invalid_line";

// One flash configuration file; parse() returns "" when every line was accepted, else the
// summary of all rejected lines.
class FileCfg {
  public:
    explicit FileCfg(std::string filename);
    std::string parse();

    std::string filename;
    std::vector<std::string> lines;
    std::vector<LineCfg> cfgs;
    std::vector<std::string> errors;
    std::optional<std::size_t> flash_writer_index;

  private:
    void add_error(std::size_t line_number, const std::string& message);
    void accept(LineCfg&& cfg);
};

// The lines of a text, each keeping its line end; "\r\n" and a lone "\r" end a line like "\n"
// and read as "\n".
std::vector<std::string> split_config_lines(std::string_view text);

// Whether the file exists: a path that names nothing (no such entry, a path through a regular
// file, a name too long to exist) does not. Throws when it exists but cannot be opened (a
// folder, no permission).
bool file_can_be_opened(const std::string& path);

// The apparent size in bytes as `du -b` reports it.
std::uint64_t du_file_size(const std::string& path);
