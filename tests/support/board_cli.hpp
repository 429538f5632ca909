#pragma once

#include "platform/serial_port.hpp"

#include <string>

// Sends one command to a board's command line and gives its reply, up to and with the prompt
// (or whatever came before the board fell silent).
std::string exchange(SerialPort& port, const std::string& command);

// Sends a configuration text line by line, blank lines skipped, each after the reply to the
// one before, and gives all the replies.
std::string send_configuration(SerialPort& port, const std::string& text);
