/*
 * Checks that asking for help returns status 0 and prints the usage line, a blank line, the
 * program description and another blank line first, followed by an Options section that holds the
 * description of each browser, address and port option.
 */
#include "shell/command_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandLine, HelpPrintsUsageThenDescriptionThenOptions) {
    CLI::App parser;
    InputArguments arguments;
    build_cli(parser, arguments);
    const char* argv[] = {"visualizer.run", "--help"};
    testing::internal::CaptureStdout();
    const auto status = parse_command_line(parser, 2, argv);
    const std::string help = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(help.starts_with("Usage: visualizer.run [OPTIONS]\n\nQuorvel Input Arguments\n\n"))
        << help;
    const auto options = help.find("Options:");
    ASSERT_NE(options, std::string::npos) << help;
    for (const char* line : {"Open UI in default web browser", "IP address for server",
                             "Port number for server", "Port number for WebSocket"}) {
        EXPECT_GT(help.find(line), options) << line;
    }
}

}  // namespace
