/*
 * Drives serial_interface over a pseudo-terminal pair. The test acts as the board by writing to
 * the master side and reads what the worker wrote, while from_device and to_device carry data out
 * and commands in. Baud-rate commands are written at the old speed and then switch it, and
 * malformed ones end the worker. Other tests check that every byte value passes through, what is
 * printed about commands, and that capture files get an end marker when closed by switching,
 * stopping or unplugging. A missing port leaves the worker closed and silent.
 */
#include "serial_interface.hpp"
#include "support/eventually.hpp"
#include "support/pty_pair.hpp"
#include "support/scratch_dir.hpp"
#include "support/tty_speed.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Each capture file gets this marker appended when its capture ends.
const std::string END_MARKER = "\n\n<-----------------[ DATA CAPTURE END ]----------------->\n\n";

class SerialWorker : public ::testing::Test {
  protected:
    // Every fixture test starts with the port open and the worker running. The ASSERT stops setup
    // if opening failed.
    void SetUp() override {
        worker.open();
        ASSERT_TRUE(worker.is_open());
        worker.start();
    }

    // Sends bytes as the board and waits until the worker has handed them on.
    std::string board_sends(const std::string& bytes) {
        pty.write(bytes);
        std::string got;
        // Drains from_device until at least as many bytes as were sent have arrived, then returns
        // them all, so the caller can compare contents.
        eventually([&] {
            while (auto chunk = from_device.try_get()) got += *chunk;
            return got.size() >= bytes.size();
        });
        return got;
    }

    PtyPair pty;
    ScratchDir dir;
    SafeQueue<std::string> from_device;
    SafeQueue<std::string> to_device;
    // Declared after pty and both queues, because it is built from them and members are
    // constructed in declaration order.
    serial_interface worker{pty.slave_path(), 115200, from_device, to_device};
};

struct SpeedCase {
    std::string command;
    int speed;
};

class SpeedSwitch : public SerialWorker, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedSwitch, WritesAtTheOldSpeedThenSwitches) {
    // The command must arrive at 115200; the speed changes only afterwards.
    to_device.put(GetParam().command);
    EXPECT_EQ(pty.read(GetParam().command.size()), GetParam().command);
    EXPECT_EQ(tty_speed(pty.slave_path()), 115200);
    EXPECT_TRUE(eventually([&] { return tty_speed(pty.slave_path()) == GetParam().speed; }));
    EXPECT_TRUE(worker.is_alive());
}

INSTANTIATE_TEST_SUITE_P(Commands, SpeedSwitch,
                         ::testing::Values(SpeedCase{"baudRate 921600\n", 921600},
                                           SpeedCase{"baudRate 3125000\r\n", 3125000}),
                         [](const auto& c) { return std::to_string(c.param.speed); });

class MalformedSpeed : public SerialWorker, public ::testing::WithParamInterface<std::string> {};

// A bad speed is the command's fault, not the port's: the worker leaves at once and the capture
// it had open gets no end marker.
TEST_P(MalformedSpeed, EndsTheWorkerWithoutEndMarker) {
    // A capture is open with "abc" in it when the bad command arrives. The log must stay exactly
    // "abc", and the speed must stay at 115200.
    auto log = dir / "frame.log";
    worker.set_dump(log.string());
    board_sends("abc");
    to_device.put(GetParam());
    EXPECT_TRUE(eventually([&] { return !worker.is_alive(); }));
    EXPECT_EQ(tty_speed(pty.slave_path()), 115200);
    EXPECT_EQ(file_content(log), "abc");
}

// The cases are a missing value, a doubled space, a non-number and zero.
INSTANTIATE_TEST_SUITE_P(Commands, MalformedSpeed,
                         ::testing::Values("baudRate\n", "baudRate  921600\n", "baudRate fast\n",
                                           "baudRate 0\n"),
                         [](const auto& c) { return "case" + std::to_string(c.index); });

TEST_F(SerialWorker, HandsOnEveryByteValueAndPrintsNothingBeforeTheFirstCommand) {
    std::string all;
    // All 256 byte values, NUL and 0xff included.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    testing::internal::CaptureStdout();
    EXPECT_EQ(board_sends(all), all);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SerialWorker, WritesQueuedCommandsAndReportsTheirReplies) {
    testing::internal::CaptureStdout();
    to_device.put("sensorStop\n");
    EXPECT_EQ(pty.read(11), "sensorStop\n");
    // Waits until the worker leaves TRANSMITTING_CMD, so that the board's next bytes count as the
    // command's reply.
    EXPECT_TRUE(eventually([&] { return worker.serial_state() != SerialState::TRANSMITTING_CMD; }));
    board_sends("Done\r\n\xff");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Command to device : sensorStop\n"), std::string::npos) << out;
    // The reply is printed in b'...' form, with \r, \n and \xff escaped. The spelling "Recieved"
    // matches the output as printed.
    EXPECT_NE(out.find("Recieved Status for sensorStop\n:: b'Done\\r\\n\\xff'"), std::string::npos)
        << out;
}

TEST_F(SerialWorker, CaptureFollowsThePathThroughStartSwitchAndStop) {
    auto first = dir / "first.log";
    auto second = dir / "second.log";
    // "before" arrives while no capture is open, so it appears in neither log.
    board_sends("before");
    worker.set_dump(first.string());
    board_sends("one");
    board_sends("two");
    // Switching to the second path ends the first file with its marker at once.
    worker.set_dump(second.string());
    board_sends("three");
    EXPECT_EQ(file_content(first), "onetwo" + END_MARKER);
    // Setting nullopt ends the capture, but the marker is only written on the next reception, as
    // the check after "four" shows.
    worker.set_dump(std::nullopt);
    // The end marker waits for the next reception.
    EXPECT_EQ(file_content(second), "three");
    EXPECT_EQ(board_sends("four"), "four");
    EXPECT_EQ(file_content(second), "three" + END_MARKER);
    EXPECT_EQ(file_content(first), "onetwo" + END_MARKER);
}

TEST_F(SerialWorker, StopEndsAnOpenCaptureAndClosesThePort) {
    auto log = dir / "frame.log";
    worker.set_dump(log.string());
    board_sends("data");
    // Stop, then join; after that, the marker is written and the port is closed.
    worker.stop();
    worker.join();
    EXPECT_EQ(file_content(log), "data" + END_MARKER);
    EXPECT_FALSE(worker.is_open());
}

TEST_F(SerialWorker, UnplugEndsTheLoopWithEndMarker) {
    auto log = dir / "frame.log";
    worker.set_dump(log.string());
    board_sends("data");
    // Closing the master acts as an unplug: the worker's loop ends and the capture gets its
    // marker.
    pty.close_master();
    EXPECT_TRUE(eventually([&] { return !worker.is_alive(); }));
    EXPECT_EQ(file_content(log), "data" + END_MARKER);
    EXPECT_FALSE(worker.is_open());
}

TEST(SerialWorkerOpen, MissingPortLeavesTheWorkerWithoutPort) {
    SafeQueue<std::string> out, in;
    // Unlike SerialPort's constructor, open() on a missing port prints nothing and simply leaves
    // the port closed.
    serial_interface worker("/dev/does-not-exist-7", 115200, out, in);
    testing::internal::CaptureStdout();
    worker.open();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(worker.is_open());
}

TEST(EscapedBytes, ShowsNonPrintableBytesEscaped) {
    // A quote and a backslash are escaped, a tab becomes \t, and NUL, 0x7f and 0x80 become \x
    // escapes. The length 7 keeps the embedded NUL.
    EXPECT_EQ(escaped_bytes(std::string("a'\\\t\0\x7f\x80", 7)), "b'a\\'\\\\\\t\\x00\\x7f\\x80'");
}

}  // namespace
