#include "control_socket.hpp"

#include "board_control.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t MAX_REQUEST = 256;

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// A socket of an earlier board that has ended is in the way of bind(); anything else that is
// not a socket is left alone.
void remove_old_socket(const std::string& path) {
    struct stat found {};
    if (lstat(path.c_str(), &found) == 0 && S_ISSOCK(found.st_mode)) unlink(path.c_str());
}

// Started through sudo, the board still belongs to the user who asked for it.
void hand_to_board_user(const std::string& path) {
    if (geteuid() != 0 || board_user() == 0) return;
    if (chown(path.c_str(), board_user(), static_cast<gid_t>(-1)) != 0)
        fail("cannot hand over the control socket", path);
}

std::string read_request(int connection) {
    timeval timeout{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request;
    char c = 0;
    while (request.size() < MAX_REQUEST && recv(connection, &c, 1, 0) == 1) {
        request += c;
        if (c == '\n') break;
    }
    return request;
}

}  // namespace

ControlSocket::ControlSocket(std::string path) : path_(std::move(path)) {
    const sockaddr_un address = unix_socket_address(path_);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail("cannot make the control socket", path_);
    remove_old_socket(path_);
    // Made private from the start: nobody else may get in between bind() and the hand-over.
    const mode_t previous_mask = umask(0177);
    const int bound = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(previous_mask);
    struct stat made {};
    if (bound != 0 || listen(fd_, 4) != 0 || stat(path_.c_str(), &made) != 0) {
        close(fd_);
        fail("cannot listen at", path_);
    }
    inode_ = made.st_ino;
    try {
        hand_to_board_user(path_);
    } catch (...) {
        close(fd_);
        unlink(path_.c_str());
        throw;
    }
}

ControlSocket::~ControlSocket() {
    struct stat found {};
    if (stat(path_.c_str(), &found) == 0 && found.st_ino == inode_) unlink(path_.c_str());
    close(fd_);
}

void ControlSocket::answer_waiting(
    const std::function<std::string(std::string_view request)>& answer) {
    int connection;
    while ((connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
        const std::string reply = answer(read_request(connection));
        send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(connection);
    }
}
