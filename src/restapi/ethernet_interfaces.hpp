#pragma once

#include <string>
#include <string_view>
#include <vector>

// The PC's wired Ethernet interfaces, as the capture tool lists them ("tcpdump -D": one
// "{number}.{name} [{flags}]" or "{number}.{name} ({description}) [{flags}]" a line).

// The names that begin with "eno", "enx" or "eth", last listed first. std::runtime_error when
// a line holds no ".".
std::vector<std::string> ethernet_interface_names(std::string_view capture_interface_list);
