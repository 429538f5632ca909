/*
 * Picks the debug probe's command ports out of the PC's serial ports by description and
 * hardware-id prefix.
 */
#include "restapi/probe_ports.hpp"

bool is_probe_port(const SerialPortInfo& port) {
    return port.description.starts_with(PROBE_DESCRIPTION_PREFIX) &&
           port.hwid.starts_with(PROBE_HWID_PREFIX);
}

std::vector<std::string> probe_port_names(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> names;
    bool second = false;
    for (const auto& port : ports) {
        if (!is_probe_port(port)) continue;
        // With three matching probe ports, only the second is kept.
        if (second) names.push_back(port.device);
        second = !second;
    }
    return names;
}
