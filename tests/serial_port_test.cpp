#include "platform/serial_port.hpp"
#include "support/pty_pair.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SerialPort, CarriesEveryByteValueBothWays) {
    PtyPair pty;
    SerialPort port(pty.slave_path(), 115200);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    port.write_all(all);
    EXPECT_EQ(pty.read(all.size()), all);

    pty.write(all);
    std::string got;
    std::uint8_t buffer[512];
    while (got.size() < all.size()) {
        std::size_t n = port.read_some(buffer, sizeof buffer, 1000ms);
        ASSERT_GT(n, 0u);
        got.append(reinterpret_cast<char*>(buffer), n);
    }
    EXPECT_EQ(got, all);
}

TEST(SerialPort, ReadTimesOutWithNothingAndCountsWaitingBytes) {
    PtyPair pty;
    SerialPort port(pty.slave_path(), 921600);
    std::uint8_t byte;
    EXPECT_EQ(port.read_some(&byte, 1, 20ms), 0u);
    pty.write("abc");
    for (int i = 0; i < 100 && port.bytes_waiting() < 3; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(port.bytes_waiting(), 3u);
    EXPECT_EQ(port.read_available(), "abc");
}

TEST(SerialPort, SpeedChangeOnOpenPortKeepsItWorking) {
    PtyPair pty;
    SerialPort port(pty.slave_path(), 115200);
    port.set_baud_rate(3125000);
    EXPECT_EQ(port.baud_rate(), 3125000);
    port.write_all("x");
    EXPECT_EQ(pty.read(1), "x");
}

TEST(SerialPort, UnpluggedPeerEndsReadsWithAnError) {
    PtyPair pty;
    SerialPort port(pty.slave_path(), 115200);
    pty.close_master();
    std::uint8_t byte;
    EXPECT_THROW(port.read_some(&byte, 1, 500ms), LinkError);
}

TEST(SerialPort, MissingDeviceThrowsWithItsPath) {
    try {
        SerialPort port("/dev/does-not-exist-42", 115200);
        FAIL();
    } catch (const LinkError& e) {
        EXPECT_NE(std::string(e.what()).find("/dev/does-not-exist-42"), std::string::npos);
    }
}
