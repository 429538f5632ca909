/*
 * Mounts a tmpfs of a given size on a folder, fills it to the last byte with one filler file on
 * request, and frees the space by deleting that file. The mount is detached lazily on destruction.
 */
#include "support/small_disk.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

SmallDisk::SmallDisk(const fs::path& folder, std::size_t bytes)
    : folder_(folder), filler_(folder / ".filler") {
    fs::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes);
    // "faults" is only the source name shown in the mount table, since tmpfs needs no device. The
    // size= option caps the file system at that many bytes.
    if (mount("faults", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        throw std::runtime_error("cannot mount a small disk on " + folder_.string() + ": " +
                                 std::strerror(errno));
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH removes the mount at once even while files in it are still open.
    umount2(folder_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
    const int fd = open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot fill " + folder_.string());
    const std::vector<char> block(4096, 'f');
    // Whole blocks first, then single bytes into what is left of the last one.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    close(fd);
}

void SmallDisk::free_again() {
    fs::remove(filler_);
}
