/*
 * Runs tools/virtual-link up through a shell to make the board's network link and parses the
 * NAME=value lines it prints into the public fields. The destructor runs the tool's down step,
 * output discarded, whether or not up succeeded.
 */
#include "support/virtual_link.hpp"

#include "platform/child_process.hpp"

#include <map>
#include <sstream>

namespace {

std::string tool() {
    return std::string(TEST_SOURCE_DIR) + "/tools/virtual-link";
}

// Lines without '=' are skipped, a repeated key keeps its last value, and the value is everything
// after the first '=', so it may itself hold '='.
std::map<std::string, std::string> settings_of(const std::string& text) {
    std::map<std::string, std::string> settings;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
}

}  // namespace

VirtualLink::VirtualLink(const std::string& name) : name_(name) {
    SpawnOptions options;
    options.capture_output = true;
    // The tool's complaints go with its output, so that a skipped test can say why.
    const ProcessResult made =
        run_process({"sh", "-c", "exec \"$0\" up \"$1\" 2>&1", tool(), name}, options);
    auto settings = settings_of(made.output);
    // An empty pc_mac counts as failure even when the tool exits 0; the fields then stay empty, so
    // usable() is false.
    if (made.exit_status != 0 || settings["pc_mac"].empty()) {
        why_not_ = "no network namespace for the virtual board: " + made.output;
        return;
    }
    name_space = settings["namespace"];
    pc_address = settings["pc_address"];
    pc_mac = settings["pc_mac"];
    board_interface = settings["board_interface"];
    pc_interface = settings["pc_interface"];
}

VirtualLink::~VirtualLink() {
    SpawnOptions quiet;
    quiet.discard_output = true;
    run_process({tool(), "down", name_}, quiet);
}
