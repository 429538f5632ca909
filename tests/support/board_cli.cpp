/*
 * Drives a board's command line over a serial port: exchange writes one command and reads until
 * the prompt, and send_configuration pushes each non-blank line through it in turn.
 */
#include "support/board_cli.hpp"

#include <sstream>

using namespace std::chrono_literals;

std::string exchange(SerialPort& port, const std::string& command) {
    port.write_all(command);
    std::string reply;
    std::uint8_t buffer[4096];
    while (reply.find("radarDemo:/>") == std::string::npos) {
        std::size_t n = port.read_some(buffer, sizeof buffer, 2000ms);
        // Two seconds of silence end the reply early.
        if (n == 0) break;
        reply.append(reinterpret_cast<char*>(buffer), n);
    }
    return reply;
}

std::string send_configuration(SerialPort& port, const std::string& text) {
    std::string replies;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) replies += exchange(port, line + "\n");
    }
    return replies;
}
