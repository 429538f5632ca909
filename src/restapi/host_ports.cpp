/*
 * Answers the port-listing resources. Serial ports are filtered down to the probe's command ports,
 * and Ethernet interfaces are read from "sudo tcpdump -D" and filtered to wired names. Any failure
 * while listing Ethernet interfaces is logged and answered with an empty array.
 */
#include "restapi/host_ports.hpp"

#include "platform/child_process.hpp"
#include "platform/console.hpp"
#include "platform/serial_port_list.hpp"
#include "platform/text_encoding.hpp"
#include "restapi/ethernet_interfaces.hpp"
#include "restapi/probe_ports.hpp"

#include <stdexcept>
#include <string>

namespace {

// The capture tool's list of capture interfaces, as UTF-8 text.
std::string capture_interface_list() {
    SpawnOptions options;
    options.capture_output = true;
    const ProcessResult result = run_process({"sudo", "tcpdump", "-D"}, options);
    // A negative exit status is reported as not ending normally; any other non-zero status is
    // reported with its number.
    if (result.exit_status != 0)
        throw std::runtime_error("sudo tcpdump -D " +
                                 (result.exit_status < 0
                                      ? std::string("did not end normally")
                                      : "ended with status " + std::to_string(result.exit_status)));
    if (!is_valid_utf8(result.output))
        throw std::runtime_error("the capture interface list is not UTF-8 text");
    return result.output;
}

}  // namespace

Json COMPorts::get(const httplib::Request&) {
    return probe_port_names(list_serial_ports());
}

Json EthernetPorts::get(const httplib::Request&) {
    try {
        return ethernet_interface_names(capture_interface_list());
    } catch (const std::exception& failure) {
        console_line("###### Ethernet Exception Occur: ", failure.what());
        return Json::array();
    }
}
