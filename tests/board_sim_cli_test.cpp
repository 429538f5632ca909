// The virtual board's command line, as a host sees it through the linked device.
#include "platform/serial_port.hpp"
#include "support/board_cli.hpp"
#include "support/board_sim.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

namespace {

// Each reply echoes the command with CRLF, then Done or an error, then the radarDemo:/> prompt.
// baudRate without its argument must produce Error.
TEST(BoardSimCli, EchoesAndAnswersEveryCommand) {
    ScratchDir dir;
    BoardSim board(dir.path(), "cli", {"--mode", "cli"});
    SerialPort port(board.link(), 115200);
    std::string version = exchange(port, "version\r\n");
    EXPECT_TRUE(version.starts_with("version\r\nPlatform : ")) << version;
    EXPECT_NE(version.find("\r\nmrx77_compressed_fft_Demo\r\n"), std::string::npos);
    EXPECT_EQ(version.find("No valid ATE"), std::string::npos);
    EXPECT_EQ(exchange(port, "sensorStart\n"), "sensorStart\r\nDone\r\nradarDemo:/>");
    EXPECT_EQ(exchange(port, "sensorStop\n"), "sensorStop\r\nDone\r\nradarDemo:/>");
    EXPECT_EQ(exchange(port, "baudRate 921600\n"), "baudRate 921600\r\nDone\r\nradarDemo:/>");
    EXPECT_NE(exchange(port, "baudRate\n").find("Error"), std::string::npos);
    // Commands may arrive in pieces.
    port.write_all("flush");
    // The earlier write ended no line, so the board holds "flush" until "Cfg\r\n" completes it,
    // then echoes the joined command.
    EXPECT_EQ(exchange(port, "Cfg\r\n"), "flushCfg\r\nDone\r\nradarDemo:/>");
}

TEST(BoardSimCli, ReportsMissingCalibrationWhenAsked) {
    ScratchDir dir;
    // --no-ate-calibration makes the version reply carry the calibration warning that the test
    // above requires to be absent.
    BoardSim board(dir.path(), "cli", {"--mode", "cli", "--no-ate-calibration"});
    SerialPort port(board.link(), 115200);
    EXPECT_NE(exchange(port, "version\r\n").find("No valid ATE calibration available!"),
              std::string::npos);
}

TEST(BoardSimCli, RemovesItsLinkWhenEnded) {
    ScratchDir dir;
    { BoardSim board(dir.path(), "cli", {"--mode", "cli"}); }
    // symlink_status checks the link itself, so even a link left pointing at nothing would fail
    // this test.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "cli")));
}

}  // namespace
