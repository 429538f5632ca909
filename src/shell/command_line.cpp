/*
 * Builds the program's command-line parser and runs it. build_cli declares the options and binds
 * them to an InputArguments, so it must run before parse_command_line, which fills those fields.
 * Help is laid out by a formatter that puts the usage line before the description. Help, version
 * and rejected command lines become an exit status for the caller.
 */
#include "shell/command_line.hpp"

#include "const_parameters.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

// The help text as operators know it: the usage line first, then the description, then the
// options (the library's own order puts the description first).
class UsageFirstFormatter : public CLI::Formatter {
  public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        // Subcommand sections keep the library's expanded form; only a whole app's help is
        // reordered.
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        const std::string description = make_description(app);
        return make_usage(app, name) + (description.empty() ? "" : "\n" + description) +
               make_positionals(app) + make_groups(app, mode) + make_subcommands(app, mode) + "\n" +
               make_footer(app);
    }
};

}  // namespace

void build_cli(CLI::App& parser, InputArguments& arguments) {
    parser.formatter(std::make_shared<UsageFirstFormatter>());
    parser.description("Quorvel Input Arguments");
    parser.set_version_flag("--version",
                            std::string("Zandrel Radio Tool v") + constants::APP_VERSION, "");
    // The defaults go in before the options are declared, so capture_default_str records them for
    // the help text.
    arguments.ip = constants::SERVER_IP;
    arguments.port = std::to_string(constants::SERVER_PORT);
    arguments.websocket_port = std::to_string(constants::WEBSOCKET_PORT);
    parser.add_flag("--skip_browser", arguments.skip_browser, "Open UI in default web browser");
    parser.add_option("--ip", arguments.ip, "IP address for server")->capture_default_str();
    parser.add_option("--port", arguments.port, "Port number for server")->capture_default_str();
    parser.add_option("--websocket_port", arguments.websocket_port, "Port number for WebSocket")
        ->capture_default_str();
}

std::optional<int> parse_command_line(CLI::App& parser, int argc, const char* const* argv) {
    // An unnamed parser takes the file name of argv[0], so "/opt/bin/tool --x" shows as "tool" in
    // usage and error lines.
    if (parser.get_name().empty() && argc > 0) {
        parser.name(std::filesystem::path(argv[0]).filename().string());
    }
    try {
        parser.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp& request) {
        return parser.exit(request);
    } catch (const CLI::CallForAllHelp& request) {
        return parser.exit(request);
    } catch (const CLI::CallForVersion& request) {
        return parser.exit(request);
    } catch (const CLI::ParseError& error) {
        auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(parser.get_formatter());
        if (formatter) std::cerr << formatter->make_usage(&parser, parser.get_name());
        std::cerr << parser.get_name() << ": error: " << error.what() << std::endl;
        return 2;
    }
}
