/*
 * Lists the PC's serial ports through libserialport and turns each into a SerialPortInfo: its
 * name, a description that falls back to the name, and a USB id string. The list libserialport
 * allocates is held by a unique_ptr, so it is freed on return or on a throw. The copies are then
 * sorted in natural device-name order.
 */
#include "platform/serial_port_list.hpp"

#include <libserialport.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace {

std::string text_or(const char* text, std::string fallback) {
    return text && *text ? std::string(text) : std::move(fallback);
}

std::string hardware_id(const sp_port* port) {
    int vid = 0;
    int pid = 0;
    if (sp_get_port_transport(port) != SP_TRANSPORT_USB ||
        sp_get_port_usb_vid_pid(port, &vid, &pid) != SP_OK)
        return "n/a";
    char ids[32];
    std::snprintf(ids, sizeof ids, "USB VID:PID=%04X:%04X", vid, pid);
    std::string hwid = ids;
    const std::string serial = text_or(sp_get_port_usb_serial(port), "");
    if (!serial.empty()) hwid += " SER=" + serial;
    return hwid;
}

// A device name as its stem and its trailing number: ttyACM10 comes after ttyACM2.
auto natural_key(std::string_view device) {
    // For an all-digit name, find_last_not_of returns npos, and npos + 1 wraps to 0, so the stem
    // is empty and the whole name is the number.
    const auto stem_end = device.find_last_not_of("0123456789") + 1;
    const auto number = device.substr(stem_end);
    const auto significant = number.substr(std::min(number.find_first_not_of('0'), number.size()));
    // Comparing the count of significant digits before the digits themselves orders numbers
    // without parsing them. ttyACM2 gives (ttyACM, 1, 2, 2) and sorts before ttyACM10, which gives
    // (ttyACM, 2, 10, 10). The raw digits come last and separate 7 from 007.
    return std::tuple(device.substr(0, stem_end), significant.size(), significant, number);
}

}  // namespace

std::vector<SerialPortInfo> list_serial_ports() {
    sp_port** listed = nullptr;
    if (sp_list_ports(&listed) != SP_OK) {
        char* reason = sp_last_error_message();
        const std::string text = text_or(reason, "unknown failure");
        sp_free_error_message(reason);
        throw std::runtime_error("cannot list the serial ports: " + text);
    }
    std::unique_ptr<sp_port*, void (*)(sp_port**)> owned(listed, sp_free_port_list);
    std::vector<SerialPortInfo> ports;
    for (sp_port** port = listed; *port; ++port) {
        const std::string device = text_or(sp_get_port_name(*port), "");
        ports.push_back(
            {device, text_or(sp_get_port_description(*port), device), hardware_id(*port)});
    }
    order_by_device_name(ports);
    return ports;
}

void order_by_device_name(std::vector<SerialPortInfo>& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
        return natural_key(a.device) < natural_key(b.device);
    });
}
