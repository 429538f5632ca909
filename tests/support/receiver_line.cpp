/*
 * Relays bytes among three pseudo-terminal pairs on a thread of its own. Input from the sender
 * goes straight to the receiver's input terminal. The receiver's answers are held in carry() until
 * packet mode on that input terminal reports a read flush, or until kPurgeWait passes, and then go
 * on to the sender. The constructor turns packet mode on before the thread starts, and the
 * destructor joins the thread before it closes the held slave descriptors.
 */
#include "support/receiver_line.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// An answer whose purge never shows up (a receiver that does not purge) goes on after this.
constexpr auto kPurgeWait = std::chrono::milliseconds(20);

// Makes one read of at most 4096 bytes; an error or end of file gives an empty string, which
// callers write on as nothing.
std::string read_available(int fd) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;  // the peer went away; nothing left to carry
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

ReceiverLine::ReceiverLine() {
    int on = 1;
    // With packet mode on, every read of this master begins with a status byte, and that byte is
    // where carry() finds the receiver's flush of its input.
    if (::ioctl(to_receiver_.master_fd(), TIOCPKT, &on) != 0)
        throw std::runtime_error("no packet mode on the receiver's terminal");
    const std::string* paths[] = {&sender_.slave_path(), &to_receiver_.slave_path(),
                                  &from_receiver_.slave_path()};
    // O_NOCTTY keeps these terminals from becoming the test process's controlling terminal.
    for (int i = 0; i < 3; ++i) held_[i] = ::open(paths[i]->c_str(), O_RDWR | O_NOCTTY);
    thread_ = std::thread([this] { carry(); });
}

ReceiverLine::~ReceiverLine() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
}

void ReceiverLine::carry() {
    std::string answer;  // held back until the receiver has purged its input
    bool purged = false;
    Clock::time_point held_since{};
    while (!stop_) {
        pollfd fds[3] = {{sender_.master_fd(), POLLIN, 0},
                         {from_receiver_.master_fd(), POLLIN, 0},
                         {to_receiver_.master_fd(), POLLIN | POLLPRI, 0}};
        ::poll(fds, 3, answer.empty() ? 50 : 1);
        if (fds[0].revents & POLLIN) write_all(to_receiver_.master_fd(), read_available(fds[0].fd));
        if (fds[2].revents & (POLLIN | POLLPRI)) {
            const std::string status = read_available(fds[2].fd);
            // Only the first byte is the packet-mode status, and a flush of the read queue marks
            // the purge. Any bytes read along with it are not passed on.
            if (!status.empty() && (status[0] & TIOCPKT_FLUSHREAD)) purged = true;
        }
        if (fds[1].revents & POLLIN) {
            // held_since marks the first byte of an answer, so bytes that join it later do not
            // restart the 20 ms wait.
            if (answer.empty()) held_since = Clock::now();
            answer += read_available(fds[1].fd);
        }
        // Clearing purged makes each later answer wait for a purge of its own. A purge seen while
        // no answer is held stays set and lets the next answer through at once.
        if (!answer.empty() && (purged || Clock::now() - held_since > kPurgeWait)) {
            write_all(sender_.master_fd(), answer);
            answer.clear();
            purged = false;
        }
    }
}
