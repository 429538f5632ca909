// The product's main job on the real path, end to end: visualizer.run, set up by the UI's one
// call, restarts the core on the virtual board's command port, opens the real capture window
// (xterm running sudo nice tcpdump on the PC's end of a veth pair), and the board's UDP stream
// comes back as range profiles on the push channel; a second setup restarts the whole chain,
// and closing ends every process of the run.
#include "support/eventually.hpp"
#include "support/profile_peaks.hpp"
#include "support/streaming_rig.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

constexpr std::size_t PROFILES = 20;
// The parser reads a capture file once complete: about 9 s of the stream.
constexpr auto PROFILE_WAIT = 60s;

// The capture windows the program reported starting, in order.
std::vector<pid_t> capture_windows(const std::string& console) {
    std::vector<pid_t> windows;
    static const std::regex started("Process pid: (\\d+)\n");
    for (auto it = std::sregex_iterator(console.begin(), console.end(), started);
         it != std::sregex_iterator(); ++it)
        windows.push_back(std::stoi((*it)[1]));
    return windows;
}

const SeenProcess* find_process(const std::vector<SeenProcess>& processes,
                                const std::string& command_part) {
    auto found = std::find_if(processes.begin(), processes.end(), [&](const SeenProcess& p) {
        return p.command.find(command_part) != std::string::npos;
    });
    return found == processes.end() ? nullptr : &*found;
}

const SeenProcess* find_process(const std::vector<SeenProcess>& processes, pid_t pid) {
    auto found = std::find_if(processes.begin(), processes.end(),
                              [&](const SeenProcess& p) { return p.pid == pid; });
    return found == processes.end() ? nullptr : &*found;
}

TEST(RealCapturePath, StreamsRestartsOnASecondSetupAndClosesEveryProcessOfTheRun) {
    StreamingRig rig("e" + std::to_string(getpid()));
    if (!rig.usable()) GTEST_SKIP() << rig.why_not();
    const std::string capture_tool = "tcpdump -i " + rig.link().pc_interface;

    const Json first = rig.setup(rig.setup_request(false));
    ASSERT_TRUE(first.is_object()) << rig.run().console();
    ASSERT_EQ(first["error_msg"], nullptr) << rig.run().console();
    const ConfigParams params = first["config_parameters"];
    std::vector<Json> profiles = rig.profiles_after_configuration(PROFILES, PROFILE_WAIT);
    ASSERT_EQ(profiles.size(), PROFILES) << rig.run().console() << rig.board().log();
    expect_peaks_at_targets(profiles, params, StreamingRig::TARGETS);

    // The window runs the real capture tool, through sudo, in processes of the run.
    const std::vector<SeenProcess> first_run = descendants(rig.run().pid());
    ASSERT_EQ(capture_windows(rig.run().console()).size(), 1u) << rig.run().console();
    const SeenProcess* first_window =
        find_process(first_run, capture_windows(rig.run().console())[0]);
    const SeenProcess* first_tool = find_process(first_run, capture_tool);
    ASSERT_TRUE(first_window && first_tool) << rig.run().console();
    EXPECT_THAT(first_window->command, HasSubstr("xterm -e "));
    EXPECT_THAT(first_tool->command, HasSubstr("-w ./OutputPcap/output.pcap"));
    std::error_code ignored;
    EXPECT_EQ(
        std::filesystem::read_symlink("/proc/" + std::to_string(first_tool->pid) + "/cwd", ignored),
        rig.dir())
        << "the capture files go into the program's working folder";

    const Json second = rig.setup(rig.setup_request(false));
    ASSERT_TRUE(second.is_object()) << rig.run().console();
    EXPECT_EQ(second["error_msg"], nullptr) << rig.run().console();
    EXPECT_FALSE(still_runs(*first_window));
    EXPECT_FALSE(still_runs(*first_tool));
    profiles = rig.profiles_after_configuration(PROFILES, PROFILE_WAIT);
    ASSERT_EQ(profiles.size(), PROFILES) << rig.run().console() << rig.board().log();
    expect_peaks_at_targets(profiles, params, StreamingRig::TARGETS);

    const std::vector<SeenProcess> second_run = descendants(rig.run().pid());
    const auto windows = capture_windows(rig.run().console());
    ASSERT_EQ(windows.size(), 2u) << rig.run().console();
    ASSERT_TRUE(find_process(second_run, windows[1])) << rig.run().console();
    ASSERT_TRUE(find_process(second_run, capture_tool)) << rig.run().console();

    EXPECT_EQ(rig.close(), Json({{"error", "success"}}));
    EXPECT_EQ(rig.run().wait_for_end(5s), 0) << rig.run().console();
    for (const SeenProcess& process : second_run) {
        EXPECT_TRUE(eventually([&] { return !still_runs(process); }, 5s))
            << process.pid << " " << process.command;
    }
}

}  // namespace
