#include "platform/whole_file.hpp"

#include "platform/text_encoding.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

[[noreturn]] void fail_to_read(const std::string& path) {
    throw std::runtime_error("could not read " + path + ": " + std::strerror(errno));
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string read_whole_file(const std::string& path) {
    // A folder opens like a file; only the read tells.
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rbe"));
    if (!file) fail_to_read(path);
    std::string content;
    char buffer[65536];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get()))
        content.append(buffer, got);
    if (std::ferror(file.get())) fail_to_read(path);
    return content;
}

std::string read_utf8_file(const std::string& path) {
    std::string content = read_whole_file(path);
    if (!is_valid_utf8(content)) throw std::runtime_error(path + " is not UTF-8 text");
    return content;
}
