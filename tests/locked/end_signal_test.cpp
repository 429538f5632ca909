// SIGTERM and SIGINT while visualizer.run streams the virtual board with its replies logged: the
// program ends its capture window and the capture tool in it, removes the capture marker, gives
// the frame-data log its end marker and ends with 128 + the signal.
#include "support/eventually.hpp"
#include "support/streaming_rig.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

// The log must end with exactly this text, so nothing may be written after it.
const std::string END_MARKER = "\n\n<-----------------[ DATA CAPTURE END ]----------------->\n\n";

// Lists the files under the rig's temp folder whose names start with "frameData_"; with the
// error_code overload, a missing temp folder gives an empty list instead of throwing.
std::vector<fs::path> frame_logs(const fs::path& dir) {
    std::vector<fs::path> logs;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir / "temp", ignored)) {
        if (entry.path().filename().string().starts_with("frameData_"))
            logs.push_back(entry.path());
    }
    return logs;
}

class EndSignal : public testing::TestWithParam<int> {};

TEST_P(EndSignal, EndsTheCaptureAndTheCoreAndFlushesTheLogs) {
    const int signal_number = GetParam();
    // The rig name joins the process id and the signal number, e.g. pid 4242 with SIGTERM 15 gives
    // "g4242x15", so both instances and parallel runs stay apart.
    StreamingRig rig("g" + std::to_string(getpid()) + "x" + std::to_string(signal_number));
    if (!rig.usable()) GTEST_SKIP() << rig.why_not();
    Json request = rig.setup_request(false);
    // Logging must be on for the frame-data log to exist, which the end marker check needs.
    request["cfg_params"]["dataLoggingEnabled"] = true;
    const Json answer = rig.setup(request);
    ASSERT_TRUE(answer.is_object()) << rig.run().console();
    ASSERT_EQ(answer["error_msg"], nullptr) << rig.run().console();
    // A reply after the log was handed over opens its data section.
    EXPECT_THAT(rig.send_to_board("version\n"), HasSubstr("Platform"));

    // Taken before the signal, so the processes can still be checked after they leave the tree.
    const std::vector<SeenProcess> running = descendants(rig.run().pid());
    const auto capture_tool =
        std::find_if(running.begin(), running.end(), [](const SeenProcess& process) {
            return process.command.find("tcpdump -i") != std::string::npos;
        });
    ASSERT_NE(capture_tool, running.end()) << rig.run().console();
    ASSERT_TRUE(fs::exists(rig.dir() / "tmp/test.sh"));
    // Exactly one log, so index 0 below is this run's log.
    ASSERT_EQ(frame_logs(rig.dir()).size(), 1u);

    kill(rig.run().pid(), signal_number);
    // The shell convention: SIGINT 2 gives 130, SIGTERM 15 gives 143.
    EXPECT_EQ(rig.run().wait_for_end(10s), 128 + signal_number) << rig.run().console();
    EXPECT_FALSE(fs::exists(rig.dir() / "tmp/test.sh"));
    for (const SeenProcess& process : running) {
        EXPECT_TRUE(eventually([&] { return !still_runs(process); }, 5s))
            << process.pid << " " << process.command;
    }
    const std::string log = file_content(frame_logs(rig.dir())[0]);
    EXPECT_THAT(log, HasSubstr("Platform"));
    EXPECT_TRUE(log.ends_with(END_MARKER)) << log;
    EXPECT_THAT(rig.run().console(), HasSubstr(std::string("Ending on ") +
                                               (signal_number == SIGINT ? "SIGINT" : "SIGTERM")));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& signal) {
                             // Names each instance by the signal's abbreviation without the SIG
                             // prefix, e.g. "TERM".
                             return std::string(sigabbrev_np(signal.param));
                         });

}  // namespace
