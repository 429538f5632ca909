#pragma once

#include "platform/serial_port_list.hpp"

#include <string>
#include <string_view>
#include <vector>

// The debug probe's USB serial ports among all the PC's serial ports.

inline constexpr std::string_view PROBE_DESCRIPTION_PREFIX = "PRB310";
// The probe's USB vendor and product id.
inline constexpr std::string_view PROBE_HWID_PREFIX = "USB VID:PID=7F21:A3C5";

bool is_probe_port(const SerialPortInfo& port);

// The device names of the probe ports, in the order given, keeping every second one from the
// second on: each probe brings two ports and the second is the board's command port.
std::vector<std::string> probe_port_names(const std::vector<SerialPortInfo>& ports);
