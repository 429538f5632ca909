// visualizer.run on a machine where a tool it relies on is missing or refuses: no xterm on the
// PATH, or a sudo that refuses. The program starts, serves, configures the board, and its console
// says what is wrong.
#include "platform/json.hpp"
#include "support/board_sim.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"
#include "support/virtual_display.hpp"
#include "support/visualizer_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

struct MissingToolCase {
    const char* name;
    bool keep_system_path;             // false: only the fake sudo and `which`
    std::vector<std::string> console;  // lines the console must show
};

void PrintTo(const MissingToolCase& c, std::ostream* out) {
    *out << c.name;
}

class MissingTool : public testing::TestWithParam<MissingToolCase> {};

TEST_P(MissingTool, TheProgramServesAndSaysWhatIsWrong) {
    ScratchDir tools;
    // A sudo that refuses, noting the words it was given.
    const fs::path sudo = tools.path() / "sudo";
    std::ofstream(sudo) << "#!/bin/sh\necho \"$*\" >> " << (tools.path() / "sudo-asked").string()
                        << "\necho 'sudo: a password is required' >&2\nexit 1\n";
    fs::permissions(sudo, fs::perms::owner_all);
    fs::create_symlink("/usr/bin/which", tools.path() / "which");
    const std::string system_path = std::getenv("PATH");
    const std::string path = GetParam().keep_system_path ? tools.path().string() + ":" + system_path
                                                         : tools.path().string();

    VirtualDisplay display;
    ScratchDir dir;
    chmod(dir.path().c_str(), 0711);
    fs::create_directory(dir.path() / "tmp");
    BoardSim board(dir.path(), "board", {"--mode", "cli"});
    setenv("PATH", path.c_str(), 1);
    VisualizerRun run(dir.path(), {"--skip_browser", "--port", std::to_string(unused_port())});
    setenv("PATH", system_path.c_str(), 1);

    httplib::Client http = run.client();
    http.set_read_timeout(60, 0);
    auto answer =
        http.Post("/visualizer/api/vs-core/setup-device",
                  test_profiles::loopback_setup(board.link(), 115200).dump(), "text/plain");
    ASSERT_TRUE(answer) << run.console();
    const Json setup = Json::parse(answer->body);
    EXPECT_TRUE(setup["versions"].is_array()) << setup;
    EXPECT_TRUE(setup["config_parameters"].is_object()) << setup;
    // The console's lines come a moment after the window ended.
    std::this_thread::sleep_for(2s);
    const std::string console = run.console();
    for (const std::string& line : GetParam().console) EXPECT_THAT(console, HasSubstr(line));
    EXPECT_THAT(file_content(tools.path() / "sudo-asked"), HasSubstr("fuser -k 6969/tcp"));

    auto still = run.client().Get("/visualizer/api/version");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, MissingTool,
    testing::Values(
        MissingToolCase{"no_xterm",
                        false,
                        {"Xterm terminal not found...", "Installing Xterm terminal...",
                         "sudo: a password is required",
                         "Exception Occure while runnning the packet capturing terminal",
                         "Error is mention as xterm: No such file or directory"}},
        MissingToolCase{"sudo_refusing",
                        true,
                        {"sudo: a password is required", "Xterm already installed",
                         "ended while the capture was to go on"}}),
    [](const testing::TestParamInfo<MissingToolCase>& c) { return std::string(c.param.name); });

}  // namespace
