#pragma once

#include <string>
#include <vector>

// The virtual board's network link (tools/virtual-link) under a name of the test's own, made
// for one test and removed with it. Making it needs root (or sudo) and a system that allows
// network namespaces; where it cannot be made, usable() is false and why_not() says why.
class VirtualLink {
  public:
    explicit VirtualLink(const std::string& name);
    ~VirtualLink();
    VirtualLink(const VirtualLink&) = delete;
    VirtualLink& operator=(const VirtualLink&) = delete;

    bool usable() const { return !pc_interface.empty(); }
    const std::string& why_not() const { return why_not_; }

    // The words that run a program inside the board's namespace.
    std::vector<std::string> launcher() const { return {"ip", "netns", "exec", name_space}; }
    // board-sim's options that send its stream over the link to the PC's end.
    std::vector<std::string> stream_options() const {
        return {"--udp", board_interface, "--host-ip", pc_address, "--host-mac", pc_mac};
    }

    std::string name_space, pc_interface, pc_address, pc_mac, board_interface;

  private:
    std::string name_;
    std::string why_not_;
};
