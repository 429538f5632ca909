// The capture tool killed while visualizer.run streams the virtual board: what it wrote is still
// shown, the console says that the capture has stopped, and the next setup streams again.
#include "support/eventually.hpp"
#include "support/streaming_rig.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr auto PROFILE_WAIT = 60s;

std::int64_t frame_number(const Json& profile) {
    return profile.at(0).at("frameNum").get<std::int64_t>();
}

TEST(CaptureToolKilled, WhatItWroteIsShownTheConsoleSaysSoAndTheNextSetupStreams) {
    StreamingRig rig("k" + std::to_string(getpid()));
    if (!rig.usable()) GTEST_SKIP() << rig.why_not();
    const Json first = rig.setup(rig.setup_request(false));
    ASSERT_TRUE(first.is_object()) << rig.run().console();
    ASSERT_EQ(first["error_msg"], nullptr) << rig.run().console();
    ASSERT_EQ(rig.profiles_after_configuration(3, PROFILE_WAIT).size(), 3u) << rig.run().console();

    const std::vector<SeenProcess> running = descendants(rig.run().pid());
    // The tool itself, not the window or sudo above it, whose command lines name it too.
    const auto tool = std::find_if(running.begin(), running.end(), [](const SeenProcess& p) {
        return p.command.starts_with("tcpdump -i");
    });
    ASSERT_NE(tool, running.end()) << rig.run().console();
    kill(tool->pid, SIGKILL);
    EXPECT_TRUE(eventually(
        [&] {
            return rig.run().console().find("ended while the capture was to go on") !=
                   std::string::npos;
        },
        5s))
        << rig.run().console();

    // The file it was writing is taken as the last one once it stops growing: its frames come
    // in order, none missing, and then no more.
    std::vector<std::int64_t> shown;
    while (auto message = rig.push().next(10s)) {
        if (message->is_array()) shown.push_back(frame_number(*message));
    }
    ASSERT_FALSE(shown.empty()) << rig.run().console();
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i - 1] + 1);

    const Json second = rig.setup(rig.setup_request(false));
    ASSERT_TRUE(second.is_object()) << rig.run().console();
    EXPECT_EQ(second["error_msg"], nullptr) << rig.run().console();
    EXPECT_EQ(rig.profiles_after_configuration(3, PROFILE_WAIT).size(), 3u) << rig.run().console();
}

}  // namespace
