#include "platform/child_process.hpp"
#include "support/parsed_capture.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {
SpawnOptions captured() {
    SpawnOptions options;
    options.capture_output = true;
    return options;
}
}  // namespace

// The virtual board's capture mode writes rotating files that tcpdump reads as UDP over IPv4
// and that the parser turns into profiles peaking at the scene's target.
TEST(BoardSimCapture, WritesRotatingCapturesOfTheScene) {
    ScratchDir dir;
    std::ofstream(dir / "profile.cfg") << test_profiles::FIRST_PROFILE;
    const ProcessResult sim =
        run_process({std::string(TEST_BINARY_DIR) + "/board-sim", "--mode", "capture", "--config",
                     (dir / "profile.cfg").string(), "--out", (dir / "cap").string(), "--frames",
                     "3", "--target", "50:3000", "--size-limit", "1000000", "--drop", "800"},
                    captured());
    ASSERT_EQ(sim.exit_status, 0) << sim.output;
    EXPECT_NE(sim.output.find("wrote 3 frames, 2303 packets, 3 files"), std::string::npos)
        << sim.output;
    EXPECT_GE(fs::file_size(dir / "cap" / "output.pcap"), 1000000u);
    EXPECT_GE(fs::file_size(dir / "cap" / "output.pcap1"), 1000000u);
    EXPECT_LT(fs::file_size(dir / "cap" / "output.pcap2"), 1000000u);

    const ProcessResult dump = run_process(
        {"tcpdump", "-nn", "-v", "-r", (dir / "cap" / "output.pcap2").string(), "-c", "1"},
        captured());
    EXPECT_NE(dump.output.find("192.168.0.195.1024 > 192.168.0.100.1024: UDP, length 1054"),
              std::string::npos)
        << dump.output;
    EXPECT_EQ(dump.output.find("bad cksum"), std::string::npos) << dump.output;

    const ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    const auto messages =
        parse_capture(capture_files(dir / "cap" / "output.pcap"), params).profiles;
    ASSERT_EQ(messages.size(), 2u);  // frame 1 lost a packet
    EXPECT_EQ(messages[0][0]["frameNum"], 0);
    EXPECT_EQ(messages[1][0]["frameNum"], 2);
    const auto rx1 = messages[1][0]["RX1"].get<std::vector<double>>();
    EXPECT_EQ(std::max_element(rx1.begin(), rx1.end()) - rx1.begin(),
              std::llround(50 / params["rangeStep"].get<double>()));
}

// A target with a range rate moves from frame to frame and turns back at its far range: at
// 100 m/s and 50 ms a frame it goes 5 m a frame from 20 m to 30 m and back.
TEST(BoardSimCapture, MovingTargetBouncesBetweenItsTwoRanges) {
    ScratchDir dir;
    std::ofstream(dir / "profile.cfg") << test_profiles::FIRST_PROFILE;
    const ProcessResult sim =
        run_process({std::string(TEST_BINARY_DIR) + "/board-sim", "--mode", "capture", "--config",
                     (dir / "profile.cfg").string(), "--out", (dir / "cap").string(), "--frames",
                     "6", "--target", "20:4000:100:30", "--target", "100:1500"},
                    captured());
    ASSERT_EQ(sim.exit_status, 0) << sim.output;

    const ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    const double step = params["rangeStep"];
    const auto messages =
        parse_capture(capture_files(dir / "cap" / "output.pcap"), params).profiles;
    const double expected_m[] = {20, 25, 30, 25, 20, 25};
    ASSERT_EQ(messages.size(), std::size(expected_m));
    for (std::size_t frame = 0; frame < messages.size(); ++frame) {
        const auto rx1 = messages[frame][0]["RX1"].get<std::vector<double>>();
        EXPECT_EQ(std::max_element(rx1.begin(), rx1.end()) - rx1.begin(),
                  std::llround(expected_m[frame] / step))
            << "frame " << frame;
        // The still target stays where it is.
        const auto still = static_cast<std::size_t>(std::llround(100 / step));
        EXPECT_GT(rx1[still], rx1[still + 5] + 20) << "frame " << frame;
    }
}
