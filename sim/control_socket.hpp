#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// The board's end of its control socket (see board_control.hpp). Only the board's user may
// connect to it.
class ControlSocket {
  public:
    // Listens at `path`, replacing a socket left there; std::runtime_error when it cannot.
    explicit ControlSocket(std::string path);
    // Removes the socket, unless a later board has put its own in its place.
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    const std::string& path() const { return path_; }

    // Takes every request waiting now, without waiting for more: one line in (the line end
    // included), what `answer` gives for it out.
    void answer_waiting(const std::function<std::string(std::string_view request)>& answer);

  private:
    int fd_ = -1;
    std::string path_;
    ino_t inode_ = 0;
};
