// Resetting the board and closing the program, on the packaged program as the UI calls it:
// the reset tool comes out of the package, and closing ends this run with its capture, while
// another run of the program goes on.
#include "board_control.hpp"
#include "platform/capture_terminals.hpp"
#include "platform/child_process.hpp"
#include "restapi/host_control.hpp"
#include "support/board_sim.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"
#include "support/visualizer_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

std::vector<std::string> without_browser() {
    return {"--skip_browser", "--port", std::to_string(unused_port())};
}

// A capture terminal as the record knows it: a process group of its own, started in `dir`.
pid_t capture_stand_in(const fs::path& dir, const std::vector<std::string>& argv) {
    SpawnOptions options;
    options.new_process_group = true;
    options.working_directory = dir.string();
    const pid_t pid = spawn_process(argv, options);
    register_capture_terminal(pid, dir / capture_terminal_record());
    return pid;
}

TEST(HostControl, ResetsThroughThePackedToolAndClosesThisRunOnly) {
    ScratchDir board_dir;
    BoardSim board(board_dir.path(), "board", {"--mode", "cli"});
    setenv(BOARD_CONTROL_VARIABLE, board.control().c_str(), 1);

    ScratchDir other_dir;
    ScratchDir dir;
    VisualizerRun other(other_dir.path(), without_browser());
    VisualizerRun run(dir.path(), without_browser());

    auto reset = run.client().Get("/visualizer/api/reset");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->body, Json({{"response", RESET_SUCCESSFUL}}).dump());
    EXPECT_THAT(board.log(), HasSubstr("reset: sensor stopped"));

    // A capture runs: its window watches the marker; a second one would outlive it.
    fs::create_directory(dir / "tmp");
    std::ofstream(dir / "tmp/test.sh").close();
    const pid_t window =
        capture_stand_in(dir.path(), {"sh", "-c", "while [ -e tmp/test.sh ]; do sleep 0.05; done"});
    const pid_t stuck = capture_stand_in(dir.path(), {"sleep", "60"});

    const auto asked = std::chrono::steady_clock::now();
    auto closed = run.client().Get("/visualizer/api/exit-visualizer");
    const auto answered = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->body, R"({"error":"success"})");
    EXPECT_GE(answered, 1s);
    EXPECT_FALSE(fs::exists(dir / "tmp/test.sh"));
    EXPECT_TRUE(child_ended_within(window, 0ms)) << "the window outlived its marker's grace";

    EXPECT_EQ(run.wait_for_end(5s), 0) << run.console();
    EXPECT_TRUE(child_ended_within(stuck, 2s));
    EXPECT_THAT(run.console(), HasSubstr("Value of e:  success\n"));

    auto still = other.client().Get("/visualizer/api/configuration");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
    unsetenv(BOARD_CONTROL_VARIABLE);
}

}  // namespace
