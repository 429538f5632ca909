#pragma once

#include <string>
#include <vector>

// One serial port of the PC as the enumeration reports it.
struct SerialPortInfo {
    std::string device;       // e.g. /dev/ttyACM0
    std::string description;  // a USB port's product name; the device's own name otherwise
    // "USB VID:PID=7F21:A3C5 SER=..." for a USB port (hexadecimal ids in capitals), else "n/a"
    std::string hwid;
};

// Every serial port of the PC, in device name order. std::runtime_error when the ports cannot
// be listed.
std::vector<SerialPortInfo> list_serial_ports();

// The ports by device name in natural order (ttyACM2 before ttyACM10), so that the ports of
// one USB device come in the order of its interfaces: the system lists them in no set order.
void order_by_device_name(std::vector<SerialPortInfo>& ports);
