#include "platform/whole_file.hpp"

#include "platform/nul_free.hpp"
#include "platform/text_encoding.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_to_read(const fs::path& file) {
    throw std::runtime_error("could not read " + file.string() + ": " + std::strerror(errno));
}

[[noreturn]] void fail_to_write(const fs::path& file, int error) {
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(error));
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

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

// So that the rename itself survives a crash; a folder that cannot be synced changes nothing
// about the file, which is in place.
void sync_folder(const fs::path& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

std::string read_whole_file(const fs::path& file) {
    require_nul_free(file.native(), "file name");
    // A folder opens like a file; only the read tells.
    const std::unique_ptr<std::FILE, CloseFile> stream(std::fopen(file.c_str(), "rbe"));
    if (!stream) fail_to_read(file);
    std::string content;
    char buffer[65536];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream.get()))
        content.append(buffer, got);
    if (std::ferror(stream.get())) fail_to_read(file);
    return content;
}

std::string read_utf8_file(const fs::path& file) {
    std::string content = read_whole_file(file);
    if (!is_valid_utf8(content)) throw std::runtime_error(file.string() + " is not UTF-8 text");
    return content;
}

void replace_whole_file(const fs::path& file, std::string_view bytes) {
    std::string partial =
        (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(partial.data());
    if (fd < 0) fail_to_write(file, errno);
    // On disk before the rename: a crash or a full disk must never leave a name that held a
    // good file holding a short one.
    const bool written = fchmod(fd, 0644) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
    const int write_error = errno;
    if (close(fd) != 0 || !written || rename(partial.c_str(), file.c_str()) != 0) {
        const int error = written ? errno : write_error;
        unlink(partial.c_str());
        fail_to_write(file, error);
    }
    sync_folder(file.parent_path());
}
