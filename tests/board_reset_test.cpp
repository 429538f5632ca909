// The probe's reset tool (our stand-in) against the virtual board, and the reset resource that
// runs it.
#include "board_control.hpp"
#include "platform/child_process.hpp"
#include "platform/paths.hpp"
#include "platform/serial_port.hpp"
#include "restapi/host_control.hpp"
#include "support/board_sim.hpp"
#include "support/scratch_dir.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

const fs::path kBuildTree = TEST_BINARY_DIR;

std::string read_until_prompt(SerialPort& port) {
    std::string reply;
    std::uint8_t buffer[4096];
    while (reply.find("radarDemo:/>") == std::string::npos) {
        const std::size_t n = port.read_some(buffer, sizeof buffer, 2000ms);
        if (n == 0) break;
        reply.append(reinterpret_cast<char*>(buffer), n);
    }
    return reply;
}

std::string exchange(SerialPort& port, const std::string& command) {
    port.write_all(command);
    return read_until_prompt(port);
}

// Every test reaches its own board: the tool finds the board's socket through the
// environment, which the programs started here inherit.
class BoardReset : public testing::Test {
  protected:
    BoardReset() { setenv(BOARD_CONTROL_VARIABLE, control.c_str(), 1); }
    ~BoardReset() override { unsetenv(BOARD_CONTROL_VARIABLE); }

    BoardSim start_board() { return BoardSim(dir.path(), "board", {"--mode", "cli"}); }

    // The tool's exit status and everything it printed.
    std::pair<int, std::string> run_tool() {
        SpawnOptions options;
        options.output_file = (dir / "tool.out").string();
        const int status = run_process({(kBuildTree / RESET_TOOL).string()}, options).exit_status;
        return {status, file_content(dir / "tool.out")};
    }

    // The reset resource as the UI calls it, with the program's resources in `resources`.
    std::pair<std::string, std::string> reset_resource(const fs::path& resources) {
        set_app_paths({resources, resources, false});
        testing::internal::CaptureStdout();
        const Json answer = ResetDevice::get({});
        return {answer.at("response").get<std::string>(), testing::internal::GetCapturedStdout()};
    }

    ScratchDir dir;
    // Where the board that start_board() starts listens.
    const std::string control = (dir / "board.control").string();
};

TEST_F(BoardReset, TheBoardStartsAgainAsAfterPowerOn) {
    BoardSim board = start_board();
    SerialPort port(board.link(), 115200);
    exchange(port, "baudRate 921600\n");
    exchange(port, "channelCfg 15 15 0 0 0\n");
    exchange(port, "profileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 0 0 36\n");
    exchange(port, "sensorStart\n");

    const auto [status, printed] = run_tool();
    EXPECT_EQ(status, 0) << printed;
    EXPECT_EQ(printed, "prb310reset: board reset\n");
    const std::string start_up = read_until_prompt(port);
    EXPECT_THAT(start_up, HasSubstr("MRX77 compressed FFT demo, firmware 1.4.2\r\n"));
    EXPECT_TRUE(start_up.ends_with("radarDemo:/>")) << start_up;
    EXPECT_THAT(board.log(), HasSubstr("reset: sensor stopped, 2 configuration lines forgotten, "
                                       "command UART at 115200 baud"));
    EXPECT_EQ(exchange(port, "sensorStop\n"), "sensorStop\r\nDone\r\nradarDemo:/>");
}

TEST_F(BoardReset, WithoutABoardTheToolSaysWhyAndFails) {
    // Nothing at the socket's place.
    auto [status, printed] = run_tool();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed,
              "prb310reset: no board reachable at " + control + ": No such file or directory\n");

    // A board that has ended takes its socket with it.
    { BoardSim board = start_board(); }
    EXPECT_FALSE(fs::exists(fs::symlink_status(control)));

    // A socket left behind that nobody listens on.
    const int left = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unix_socket_address(control);
    ASSERT_EQ(bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(left);
    std::tie(status, printed) = run_tool();
    EXPECT_EQ(status, 1);
    EXPECT_THAT(printed, HasSubstr("no board reachable at " + control + ": Connection refused"));
}

TEST_F(BoardReset, TheResourceAnswersHowTheResetWent) {
    const auto [missing, missing_line] = reset_resource(dir.path());
    EXPECT_EQ(missing, RESET_FAILED);
    EXPECT_EQ(missing_line, std::string("Checking reset status:   -> ") + RESET_FAILED + "\n");

    EXPECT_EQ(reset_resource(kBuildTree).first, RESET_FAILED);  // no board to reset

    BoardSim board = start_board();
    const auto [reset, reset_line] = reset_resource(kBuildTree);
    EXPECT_EQ(reset, RESET_SUCCESSFUL);
    EXPECT_THAT(reset_line, HasSubstr("prb310reset: board reset\n"));
    EXPECT_THAT(reset_line,
                HasSubstr(std::string("Checking reset status:   -> ") + RESET_SUCCESSFUL + "\n"));
    EXPECT_THAT(board.log(), HasSubstr("reset: sensor stopped"));

    // A working directory that is gone: the resource fails before the tool runs.
    const fs::path gone = dir / "gone";
    fs::create_directory(gone);
    const WorkingDirectory inside(gone);
    fs::remove(gone);
    EXPECT_EQ(reset_resource(kBuildTree).first, RESET_NOT_RUN);
}

}  // namespace
