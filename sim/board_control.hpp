#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string>
#include <string_view>

// How the probe's reset tool reaches a running virtual board: a Unix stream socket on which
// the board takes one request line and answers with one line. A path in the file system, so
// that it is reached from a board running in a network namespace of its own as well.

// Names the socket when set, for the board and the tool alike.
inline constexpr const char* BOARD_CONTROL_VARIABLE = "BOARD_SIM_CONTROL";

inline constexpr std::string_view RESET_REQUEST = "reset\n";
inline constexpr std::string_view RESET_DONE = "reset done\n";

// The user the board serves: the one who started it, through sudo as well.
uid_t board_user();

// $BOARD_SIM_CONTROL, or /tmp/board-sim-{uid}.control for the board's user.
std::string board_control_path();

// The socket address of `path`; std::runtime_error when the path is too long for one.
sockaddr_un unix_socket_address(const std::string& path);
