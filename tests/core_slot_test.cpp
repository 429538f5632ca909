// The core slot of the backend state under requests that overlap, and under a board that stops
// reading. The resources are called directly: none of them binds a port.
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
#include <latch>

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

}  // namespace
