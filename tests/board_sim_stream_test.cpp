// The virtual board's data stream as a host receives it: started by "sensorStart" with the
// configuration last sent, paced in real time, written into capture files by the board itself
// or sent over a real network link to the real capture tool, then read by our parser.
#include "platform/child_process.hpp"
#include "support/board_cli.hpp"
#include "support/board_sim.hpp"
#include "support/eventually.hpp"
#include "support/parsed_capture.hpp"
#include "support/profile_peaks.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"
#include "support/tcpdump_capture.hpp"
#include "support/virtual_link.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::vector<Target> TARGETS = {{20, 4000}, {100, 1500}};
const std::vector<std::string> SCENE = {"--target", "20:4000", "--target", "100:1500"};
constexpr std::int64_t PACKETS_PER_FRAME = 768;  // the first built-in profile

// What the board reports it sent while its sensor ran.
struct SensorRun {
    std::int64_t frames = 0;
    std::int64_t packets = 0;
    std::chrono::duration<double> elapsed{};
};

// Sends the configuration, which starts the sensor, lets it stream for `time` and stops it.
SensorRun stream_for(const BoardSim& board, const std::string& configuration,
                     std::chrono::milliseconds time) {
    SensorRun run;
    SerialPort port(board.link(), 115200);
    const std::string replies = send_configuration(port, configuration);
    EXPECT_NE(replies.find("sensorStart\r\nDone\r\n"), std::string::npos) << replies;
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(time);
    EXPECT_EQ(exchange(port, "sensorStop\n"), "sensorStop\r\nDone\r\nradarDemo:/>");
    run.elapsed = std::chrono::steady_clock::now() - started;
    const std::regex report("sensor stopped after (\\d+) frames, (\\d+) packets sent");
    std::smatch counts;
    std::string log;
    EXPECT_TRUE(eventually([&] { return std::regex_search(log = board.log(), counts, report); }))
        << log;
    if (!counts.empty()) {
        run.frames = std::stoll(counts[1]);
        run.packets = std::stoll(counts[2]);
    }
    return run;
}

void expect_intact(const ParsedCapture& parsed) {
    for (const char* fault : {"Pkt drop", "CRCFAIL", "CheckSum Fail", "damaged"})
        EXPECT_EQ(parsed.console.find(fault), std::string::npos) << fault;
}

std::vector<std::string> joined(std::vector<std::string> words,
                                const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

}  // namespace

TEST(BoardSimStream, WritesThePacedStreamOfTheLastConfigurationIntoCaptureFiles) {
    ScratchDir dir;
    const fs::path cap = dir / "cap";
    BoardSim board(
        dir.path(), "cli",
        joined({"--mode", "cli", "--pcap-dir", cap.string(), "--size-limit", "4000000"}, SCENE));
    // Sent first and replaced by the next configuration before the sensor starts.
    std::string replaced = test_profiles::SECOND_PROFILE;
    replaced.erase(replaced.rfind("sensorStart"));
    const SensorRun run = stream_for(board, replaced + test_profiles::FIRST_PROFILE, 600ms);
    ASSERT_GE(run.frames, 3) << board.log();
    EXPECT_EQ(run.packets / PACKETS_PER_FRAME, run.frames);
    // Real time: never ahead of the frame clock.
    EXPECT_LE(run.frames, run.elapsed / 50ms + 1);

    const auto files = capture_files(cap / "output.pcap");
    EXPECT_GE(files.size(), 2u);
    const ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
    const ParsedCapture parsed = parse_capture(files, params);
    EXPECT_EQ(parsed.records, run.packets);
    expect_intact(parsed);
    EXPECT_EQ(static_cast<std::int64_t>(parsed.profiles.size()), run.frames);
    expect_peaks_at_targets(parsed.profiles, params, TARGETS);
    // A frame every 50 ms; one packet a chirp, each 7 + 20.81 µs after the one before.
    ASSERT_GT(parsed.times.size(), 2 * PACKETS_PER_FRAME);
    EXPECT_NEAR(parsed.times[PACKETS_PER_FRAME] - parsed.times[0], 0.050, 2e-6);
    EXPECT_NEAR(parsed.times[1] - parsed.times[0], 27.81e-6, 2e-6);
}

TEST(BoardSimStream, SensorStartWithoutAWholeConfigurationAnswersWhy) {
    ScratchDir dir;
    BoardSim board(dir.path(), "cli", {"--mode", "cli", "--pcap-dir", (dir / "cap").string()});
    SerialPort port(board.link(), 115200);
    // Configured, then flushed: the channel configuration alone describes no stream.
    send_configuration(port, test_profiles::FIRST_PROFILE + "sensorStop\nflushCfg\n");
    exchange(port, "channelCfg 15 15 0 0 0\n");
    const std::string reply = exchange(port, "sensorStart\n");
    EXPECT_TRUE(reply.starts_with("sensorStart\r\nError: ")) << reply;
    EXPECT_EQ(reply.find("Done"), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("radarDemo:/>")) << reply;
}

// board-sim inside a network namespace of the test's own, sending over a veth pair to the PC's
// end, where the real tcpdump captures as the capture terminal does.
class VirtualLinkStream : public testing::Test {
  protected:
    void SetUp() override {
        link = std::make_unique<VirtualLink>("s" + std::to_string(getpid()));
        if (!link->usable()) GTEST_SKIP() << link->why_not();
        capture = std::make_unique<TcpdumpCapture>(link->pc_interface, dir / "link.pcap",
                                                   dir / "tcpdump.log",
                                                   std::vector<std::string>{"-U", "-B", "65536"});
    }

    std::unique_ptr<BoardSim> start_board(const std::vector<std::string>& faults) {
        return std::make_unique<BoardSim>(
            dir.path(), "cli",
            joined(joined(joined({"--mode", "cli"}, SCENE), faults), link->stream_options()),
            link->launcher());
    }

    ScratchDir dir;
    std::unique_ptr<VirtualLink> link;
    std::unique_ptr<TcpdumpCapture> capture;
    const ConfigParams params = parseConfigs(test_profiles::FIRST_PROFILE);
};

TEST_F(VirtualLinkStream, EveryPacketReachesTheCaptureToolIntact) {
    const auto board = start_board({});
    const SensorRun run = stream_for(*board, test_profiles::FIRST_PROFILE, 1000ms);
    ASSERT_GE(run.frames, 5) << board->log();
    const std::string stats = capture->finish();
    EXPECT_NE(stats.find("\n0 packets dropped by kernel"), std::string::npos) << stats;

    // The capture tool reads them as the board's datagrams to the PC's end of the link.
    SpawnOptions captured;
    captured.capture_output = true;
    const ProcessResult dump = run_process(
        {"tcpdump", "-nn", "-e", "-v", "-r", (dir / "link.pcap").string(), "-c", "1"}, captured);
    EXPECT_NE(dump.output.find("> " + link->pc_mac + ", ethertype IPv4"), std::string::npos)
        << dump.output;
    EXPECT_NE(
        dump.output.find("192.168.0.195.1024 > " + link->pc_address + ".1024: UDP, length 1054"),
        std::string::npos)
        << dump.output;
    EXPECT_EQ(dump.output.find("bad cksum"), std::string::npos) << dump.output;

    const ParsedCapture parsed = parse_capture({dir / "link.pcap"}, params);
    EXPECT_EQ(parsed.records, run.packets);
    EXPECT_EQ(parsed.packets_read, run.packets);
    expect_intact(parsed);
    EXPECT_EQ(static_cast<std::int64_t>(parsed.profiles.size()), run.frames);
    expect_peaks_at_targets(parsed.profiles, params, TARGETS);
}

// Every address of the PC's end is there once the link is up: an IPv6 link-local one would
// come a moment later, and a browser open on this machine drops the requests it has in flight
// whenever an address comes or goes.
TEST_F(VirtualLinkStream, ThePcsEndHasItsOneAddressOnceUp) {
    SpawnOptions captured;
    captured.capture_output = true;
    const ProcessResult addresses =
        run_process({"ip", "-o", "addr", "show", "dev", link->pc_interface}, captured);
    ASSERT_EQ(addresses.exit_status, 0);
    EXPECT_NE(addresses.output.find(" inet " + link->pc_address + "/24 "), std::string::npos)
        << addresses.output;
    EXPECT_EQ(addresses.output.find(" inet6 "), std::string::npos) << addresses.output;
}

TEST_F(VirtualLinkStream, FaultOptionsShowAsDropsAndFailedChecks) {
    const auto board = start_board({"--drop", "1000", "--bad-crc", "5", "--bad-checksum", "7"});
    const SensorRun run = stream_for(*board, test_profiles::FIRST_PROFILE, 300ms);
    ASSERT_GE(run.frames, 3) << board->log();
    capture->finish();

    const ParsedCapture parsed = parse_capture({dir / "link.pcap"}, params);
    EXPECT_EQ(parsed.records, run.packets);
    for (const char* line : {"Pkt drop: FrameNum  1  SeqNum  1001  Old SeqNum  999",
                             "CRCFAIL: Chirp  5", "UDP CheckSum Fail: Chirp  7"})
        EXPECT_NE(parsed.console.find(line), std::string::npos) << line << "\n" << parsed.console;
    std::vector<std::int64_t> expected = {0};
    for (std::int64_t f = 2; f < run.frames; ++f) expected.push_back(f);
    std::vector<std::int64_t> pushed;
    for (const Json& profile : parsed.profiles) pushed.push_back(profile.at(0).at("frameNum"));
    EXPECT_EQ(pushed, expected);
}
