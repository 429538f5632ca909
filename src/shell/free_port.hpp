#pragma once

#include <string>
#include <utility>

// True when a TCP socket cannot be bound to 127.0.0.1 and `port` (the socket is closed again);
// like the server's own socket, the probe may reuse a port whose old connections are closing.
bool is_port_in_use(int port);

// A port given on the command line, as text: a whole number from 1 to 65535, else
// std::invalid_argument.
int port_number(const std::string& text);

// The first port from `port` upward that is free on 127.0.0.1, with `address` unchanged.
// std::runtime_error when every port up to 65535 is in use.
std::pair<std::string, int> get_free_port(const std::string& address, int port);
std::pair<std::string, int> get_free_port(const std::string& address, const std::string& port);
