/*
 * Exercises SerialPort against a pseudo-terminal. It checks that every byte value passes both
 * ways, that reads time out with zero and that waiting bytes are counted. It also checks a speed
 * change on an open port, errors when the peer vanishes or the device is missing, and telling
 * pseudo-terminals from serial devices by device number. Finally, a port forced to act as a serial
 * device refuses to open when a setting is rejected.
 */
#include "platform/serial_port.hpp"
#include "support/pty_pair.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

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
    // read_some may return fewer bytes than asked for, so reads repeat until all 256 have arrived.
    // A zero within 1000 ms fails the test.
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
    // A timeout returns 0 rather than throwing.
    EXPECT_EQ(port.read_some(&byte, 1, 20ms), 0u);
    pty.write("abc");
    // Waits up to 100 × 5 ms for all three bytes to arrive before counting them.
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
    // Once the master is closed, a read throws LinkError instead of timing out with 0.
    pty.close_master();
    std::uint8_t byte;
    EXPECT_THROW(port.read_some(&byte, 1, 500ms), LinkError);
}

TEST(SerialPort, MissingDeviceThrowsWithItsPath) {
    try {
        SerialPort port("/dev/does-not-exist-42", 115200);
        // Reached only if the constructor did not throw.
        FAIL();
    } catch (const LinkError& e) {
        EXPECT_NE(std::string(e.what()).find("/dev/does-not-exist-42"), std::string::npos);
    }
}

TEST(SerialPort, PseudoTerminalsAreToldFromSerialDevices) {
    PtyPair pty;
    struct stat status {};
    ASSERT_EQ(stat(pty.slave_path().c_str(), &status), 0);
    // The device number of an actual pseudo-terminal slave.
    EXPECT_TRUE(is_pseudo_terminal(status.st_rdev));

    struct Device {
        unsigned int major, minor;
        bool pseudo_terminal;
    };
    // 143:255 is the last number counted as Unix98, and 144:0 is the first one outside that range.
    const Device devices[] = {
        {136, 0, true},  {143, 255, true}, {128, 0, true},  // Unix98 slaves and masters
        {3, 0, true},    {2, 0, true},                      // legacy BSD slaves and masters
        {4, 64, false},                                     // ttyS0
        {188, 0, false},                                    // ttyUSB0
        {166, 0, false},                                    // ttyACM0
        {4, 1, false},                                      // a virtual console
        {5, 0, false},                                      // /dev/tty
        {144, 0, false},                                    // past the Unix98 range
    };
    for (const Device& device : devices)
        EXPECT_EQ(is_pseudo_terminal(makedev(device.major, device.minor)), device.pseudo_terminal)
            << device.major << ":" << device.minor;
}

// A pseudo-terminal refuses to set modem lines; a serial device doing so is not set up as asked.
TEST(SerialPort, SerialDeviceThatRefusesASettingDoesNotOpen) {
    PtyPair pty;
    // With the default kind, the pseudo-terminal's refusal of modem lines is tolerated. Forced to
    // DeviceKind::serial_device, the same refusal throws, naming both the setting and the path.
    EXPECT_NO_THROW(SerialPort(pty.slave_path(), 115200));
    try {
        SerialPort port(pty.slave_path(), 115200, DeviceKind::serial_device);
        FAIL() << "a refused setting was taken as success";
    } catch (const LinkError& e) {
        EXPECT_NE(std::string(e.what()).find("modem lines"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(pty.slave_path()), std::string::npos) << e.what();
    }
}
