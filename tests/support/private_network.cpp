/*
 * Moves the calling thread into a fresh network namespace for a scope: the constructor saves the
 * current namespace as a descriptor, unshares, and sets up loopback with the ip tool; the
 * destructor, and any failure during setup, returns the thread to the saved namespace.
 */
#include "support/private_network.hpp"

#include "platform/child_process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

void run_ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (run_process(argv).exit_status != 0) {
        std::string command;
        for (const auto& word : argv) command += word + " ";
        throw std::runtime_error("failed: " + command);
    }
}

}  // namespace

PrivateNetwork::PrivateNetwork(const std::vector<std::string>& addresses)
    : previous_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    if (previous_ < 0 || unshare(CLONE_NEWNET) != 0) {
        const std::string reason = std::strerror(errno);
        if (previous_ >= 0) close(previous_);
        throw std::runtime_error("no network namespace of our own (root needed): " + reason);
    }
    try {
        run_ip({"link", "set", "lo", "up"});
        for (const auto& address : addresses) {
            // A colon marks an IPv6 address; nodad makes it usable at once instead of after
            // duplicate address detection.
            if (address.find(':') == std::string::npos) {
                run_ip({"address", "add", address, "dev", "lo"});
            } else {
                run_ip({"address", "add", address, "dev", "lo", "nodad"});
            }
        }
    } catch (...) {
        setns(previous_, CLONE_NEWNET);
        close(previous_);
        throw;
    }
}

PrivateNetwork::~PrivateNetwork() {
    setns(previous_, CLONE_NEWNET);
    close(previous_);
}
