// One user's journey through the page in headless Chromium, against the packaged program and
// the virtual board streaming over a network link of the test's own: the real capture window
// and tool, the real data path, the real reset tool and a virtual bootloader. The page's steps
// are in tests/ui/board_journey.mjs; their screenshots land in build/ui-check/.
#include "platform/child_process.hpp"
#include "support/board_sim.hpp"
#include "support/scratch_dir.hpp"
#include "support/virtual_display.hpp"
#include "support/virtual_link.hpp"
#include "support/visualizer_run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string APP_VERSION = [] {
    std::ifstream header(fs::path(TEST_SOURCE_DIR) / "src" / "const_parameters.hpp");
    const std::string text{std::istreambuf_iterator<char>(header), {}};
    std::smatch found;
    std::regex_search(text, found, std::regex("APP_VERSION = \"([^\"]+)\""));
    return found[1].str();
}();

}  // namespace

TEST(UiJourney, TheWholeToolFromThePage) {
    VirtualLink link("uj" + std::to_string(getpid()));
    if (!link.usable()) GTEST_SKIP() << link.why_not();
    ScratchDir dir;
    // The capture tool writes as its own user, who must pass through the working folder.
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    VirtualDisplay display;
    BoardSim board(
        dir.path(), "cli",
        [&] {
            // Two still targets, and one moving between them that draws a track in the
            // range-time view and stands off the middle of the range-Doppler map.
            std::vector<std::string> options{"--mode",   "cli",      "--target", "20:4000",
                                             "--target", "100:1500", "--target", "40:1000:6:70"};
            for (const std::string& option : link.stream_options()) options.push_back(option);
            return options;
        }(),
        link.launcher());
    BoardSim bootloader(dir.path(), "loader",
                        {"--mode", "bootloader", "--flash-image", (dir / "flash.img").string()});
    const std::string image = dir.make_file("app.bin", 100000);
    // The program's reset tool finds the board through this.
    setenv("BOARD_SIM_CONTROL", board.control().c_str(), 1);
    VisualizerRun run(dir.path(), {"--skip_browser"});

    const fs::path shots = fs::path(TEST_BINARY_DIR) / "ui-check";
    fs::create_directories(shots);
    SpawnOptions captured;
    captured.capture_output = true;
    const ProcessResult check =
        run_process({"node", std::string(TEST_SOURCE_DIR) + "/tests/ui/page_check.mjs",
                     "http://127.0.0.1:" + std::to_string(run.port()),
                     (shots / "journey.png").string(), "--version", APP_VERSION, "--board-port",
                     board.link(), "--interface", link.pc_interface, "--targets", "20,100",
                     "--moving-speed", "6", "--bootloader", bootloader.link(), "--image", image},
                    captured);
    EXPECT_EQ(check.exit_status, 0) << check.output << "\n--- program\n"
                                    << run.console() << "\n--- board\n"
                                    << board.log();
    std::cout << check.output;
    // Closing from the page ended the program.
    EXPECT_TRUE(run.wait_for_end(10s).has_value()) << run.console();
    unsetenv("BOARD_SIM_CONTROL");
}
