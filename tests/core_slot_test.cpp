// The core slot of the backend state under requests that overlap, and under a board that stops
// reading. The resources are called directly: none of them binds a port.
#include "capture_terminal.hpp"
#include "restapi/backend_state.hpp"
#include "restapi/core_control.hpp"
#include "support/deaf_board.hpp"
#include "support/scratch_dir.hpp"
#include "support/scripted_board.hpp"
#include "visualizer_core.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

using namespace std::chrono_literals;

namespace {

httplib::Request json_request(const Json& body) {
    httplib::Request request;
    request.body = body.dump();
    return request;
}

Json core_params(const std::string& port, bool logging = false) {
    return {{"comPort", port},
            {"baudRate", 115200},
            {"dataLoggingEnabled", logging},
            {"profileConfiguration", "fft_1x_mode_ddm"}};
}

std::shared_ptr<VisualizerCore> slot_core() {
    std::lock_guard lock(backend_state().mutex);
    return backend_state().VS_CORE;
}

class CoreSlot : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(_stop_visualizer_core(), ""); }

    ScratchDir dir;
    WorkingDirectory cwd{dir.path()};
};

struct StuckRelay {
    const char* name;
    bool synchronised;
    // What the board's chatter makes of the relay once the stop has ended it.
    const char* response;
};

class BoardThatStopsReading : public CoreSlot, public ::testing::WithParamInterface<StuckRelay> {};

TEST_P(BoardThatStopsReading, StopCompletesWhileARelayCannotWrite) {
    DeafBoard board;
    ASSERT_EQ(_start_visualizer_core(core_params(board.device())), "");
    board.fill();
    Json body = {{"cmd_to_device", "sensorStop\n"}, {"synchonized_send", GetParam().synchronised}};
    auto relay = std::async(std::launch::async,
                            [&] { return SendCommandToDevice::post(json_request(body)); });
    std::this_thread::sleep_for(300ms);  // the command is waiting for room in the line by now
    auto stop = std::async(std::launch::async, [] { return StopBackendServerCore::get({}); });
    const bool stopped = stop.wait_for(5s) == std::future_status::ready;
    board.listen();  // so that a stop that hangs fails this test instead of hanging it
    EXPECT_TRUE(stopped) << "the stop waited for a write to a board that does not read";
    EXPECT_EQ(stop.get(), Json({{"response", ""}}));
    EXPECT_EQ(relay.get(), Json({{"response", GetParam().response}}));
}

INSTANTIATE_TEST_SUITE_P(
    Relay, BoardThatStopsReading,
    ::testing::Values(
        // The command is never written whole: it ends as one that got no reply.
        StuckRelay{"Synchronised", true, ""},
        // The worker gives the command up; the relay's attempts still read the chatter.
        StuckRelay{"Queued", false, "Error"}),
    [](const auto& relay) { return std::string(relay.param.name); });

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Configurations that arrive together on an empty slot share the one core that the first
// starts; a second core on the port would remove the capture marker as it ends.
TEST_F(CoreSlot, ConfigurationsOnAnEmptySlotShareOneCore) {
    ScriptedBoard board([](const std::string&) { return std::string(); });
    std::filesystem::create_directory("tmp");
    const Json body = {{"cfg_params", core_params(board.device())}};
    for (int round = 0; round < 4; ++round) {
        std::ofstream(CAPTURE_MARKER_FILE).close();
        testing::internal::CaptureStdout();
        std::vector<std::future<Json>> answers;
        {
            // Every request waits to look at the slot, and all look as soon as it is let go.
            std::lock_guard hold(backend_state().mutex);
            for (int i = 0; i < 10; ++i)
                answers.push_back(std::async(std::launch::async,
                                             [&] { return SendConfig::post(json_request(body)); }));
            std::this_thread::sleep_for(100ms);
        }
        for (auto& answer : answers) EXPECT_EQ(answer.get()["error_msg"], DEVICE_VERSION_ERROR);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(occurrences(console, "Connecting to Device..."), 1u) << "round " << round;
        EXPECT_TRUE(std::filesystem::exists(CAPTURE_MARKER_FILE)) << "round " << round;
        EXPECT_EQ(_stop_visualizer_core(), "");
        EXPECT_FALSE(std::filesystem::exists(CAPTURE_MARKER_FILE));
    }
}

// A stop may come while a start is making its core: neither waits on a thread being made.
TEST_F(CoreSlot, StartsAndStopsThatOverlapLeaveTheSlotConsistent) {
    ScriptedBoard board([](const std::string&) { return std::string(); });
    for (int round = 0; round < 4; ++round) {
        auto start = std::async(std::launch::async, [&] {
            return _start_visualizer_core(core_params(board.device()));
        });
        auto stop = std::async(std::launch::async, [] { return _stop_visualizer_core(); });
        EXPECT_EQ(start.get(), "");
        EXPECT_EQ(stop.get(), "");
        std::shared_ptr<VisualizerCore> core = slot_core();
        // Either the stop came first and the new core runs, or it stopped the new core.
        EXPECT_TRUE(!core || core->is_core_ready());
        EXPECT_EQ(_stop_visualizer_core(), "");
        EXPECT_FALSE(slot_core());
    }
}

// The log header tells what the request sent, even when a restart has put another core in the
// slot meanwhile.
TEST_F(CoreSlot, FrameDataLogDescribesTheCoreThatTheRequestConfigured) {
    ScriptedBoard board([](const std::string& line) -> std::string {
        return line == "version\r\n" ? "version\r\nPlatform : scripted\r\n" : "Done\r\n";
    });
    ScriptedBoard other([](const std::string&) { return std::string(); });
    const std::string config =
        "channelCfg 15 15 0 0 0\n"
        "profileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 0 0 36\n"
        "frameCfg 0 5 128 0 256 50 1 0\n"
        "compressionCfg -1 1 0 0.5 8\n"
        "procChainCfg 1 0 530 0 1\n";
    const Json body = {{"cfg_params", core_params(board.device(), true)}, {"cfg_bypass", config}};
    auto answer =
        std::async(std::launch::async, [&] { return SendConfig::post(json_request(body)); });
    // The versions take 0.4 s, the five lines 1.5 s: the restart comes while they are sent.
    std::this_thread::sleep_for(900ms);
    EXPECT_EQ(_restart_visualizer_core(core_params(other.device())), "");
    EXPECT_TRUE(answer.get()["config_parameters"].is_object());

    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator("temp")) logs.push_back(entry);
    ASSERT_EQ(logs.size(), 1u);
    const std::string header = file_content(logs[0]);
    EXPECT_NE(header.find("\nPlatform : scripted\r"), std::string::npos) << header;
    EXPECT_NE(header.find(config), std::string::npos) << header;
}

}  // namespace
