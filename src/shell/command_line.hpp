#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

// The options of the command line, as given (the port stays text until the port search).
struct InputArguments {
    bool skip_browser = false;
    std::string ip;
    std::string port;
    std::string websocket_port;  // accepted and ignored: the push server has a fixed port
};

// Declares the options, with the description and help texts, on `parser`.
void build_cli(CLI::App& parser, InputArguments& arguments);

// Parses the command line. The version banner and the help end the program with status 0,
// a rejected command line with status 2 (usage and error on standard error): then the status
// is returned and the caller ends the program; nullopt when start-up goes on.
std::optional<int> parse_command_line(CLI::App& parser, int argc, const char* const* argv);
