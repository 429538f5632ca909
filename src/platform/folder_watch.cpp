/*
 * Watches one folder through a non-blocking, close-on-exec inotify descriptor; wait() polls it and
 * reports only whether anything happened.
 */
#include "platform/folder_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

FolderWatch::FolderWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(errno));
    constexpr std::uint32_t CHANGES = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF;
    if (inotify_add_watch(fd_, folder.c_str(), CHANGES) < 0) {
        // errno is saved first because close() may overwrite it before the message is built.
        const int error = errno;
        ::close(fd_);
        throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(error));
    }
}

FolderWatch::~FolderWatch() {
    ::close(fd_);
}

bool FolderWatch::wait(std::chrono::milliseconds timeout) {
    pollfd watched{fd_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) return false;
    // Which file changed does not matter: the follower looks at what it follows.
    alignas(inotify_event) char events[4096];
    // Every queued event is read away, so the next wait reports only later changes; on the
    // non-blocking descriptor the last read fails instead of blocking.
    while (::read(fd_, events, sizeof events) > 0) {
    }
    return true;
}
