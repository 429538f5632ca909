#include "restapi/ethernet_interfaces.hpp"

#include "platform/text_pieces.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

constexpr std::array<std::string_view, 3> WIRED_PREFIXES = {"eno", "enx", "eth"};

bool is_wired(std::string_view name) {
    return std::any_of(WIRED_PREFIXES.begin(), WIRED_PREFIXES.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// The name runs from the first "." to the first blank; a name may hold dots itself (the VLAN
// eth0.100).
std::string interface_name(std::string_view line) {
    const auto dot = line.find('.');
    if (dot == std::string_view::npos)
        throw std::runtime_error("no interface number in the line '" + std::string(line) + "'");
    const auto rest = line.substr(dot + 1);
    return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace

std::vector<std::string> ethernet_interface_names(std::string_view capture_interface_list) {
    std::vector<std::string> lines = split(capture_interface_list, '\n');
    // The list ends with a line feed, which starts no further line.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::vector<std::string> names;
    for (std::string_view line : lines) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string name = interface_name(line);
        if (is_wired(name)) names.push_back(std::move(name));
    }
    std::reverse(names.begin(), names.end());
    return names;
}
