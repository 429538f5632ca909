#include "platform/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_to_write(const fs::path& file, int error) {
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string read_whole_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return bytes;
}

void replace_whole_file(const fs::path& file, std::string_view bytes) {
    std::string partial =
        (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(partial.data());
    if (fd < 0) fail_to_write(file, errno);
    const bool written = fchmod(fd, 0644) == 0 && write_all(fd, bytes);
    const int write_error = errno;
    if (close(fd) != 0 || !written || rename(partial.c_str(), file.c_str()) != 0) {
        const int error = written ? errno : write_error;
        unlink(partial.c_str());
        fail_to_write(file, error);
    }
}
