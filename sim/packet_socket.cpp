/*
 * Opens a raw packet socket bound to one named interface, records that interface's hardware
 * address, and sends frames that callers have already built through it, whole. The constructor
 * turns the name into an interface index, binds to it, then reads the MAC address. Any failure
 * after the socket exists closes the descriptor before rethrowing, so a half-built object does not
 * keep it open. Sending retries when interrupted and when the transmit queue is full.
 */
#include "packet_socket.hpp"

#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PacketSocket::PacketSocket(const std::string& interface) : interface_(interface) {
    // IFNAMSIZ counts the terminating zero, so a name of IFNAMSIZ characters or more could not fit
    // in ifr_name.
    if (interface.empty() || interface.size() >= IFNAMSIZ)
        throw std::system_error(EINVAL, std::generic_category(), "interface '" + interface + "'");
    // Protocol 0: the socket only sends, so no received frame is queued on it.
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail("packet socket for " + interface);
    try {
        ifreq request{};
        // The zero-initialised request supplies the terminator, since the length check leaves at
        // least one zero byte after the name.
        std::memcpy(request.ifr_name, interface.c_str(), interface.size());
        if (::ioctl(fd_, SIOCGIFINDEX, &request) != 0) fail("interface " + interface);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = request.ifr_ifindex;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            fail("binding to " + interface);
        if (::ioctl(fd_, SIOCGIFHWADDR, &request) != 0) fail("address of " + interface);
        std::memcpy(mac_.data(), request.ifr_hwaddr.sa_data, mac_.size());
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

PacketSocket::~PacketSocket() {
    ::close(fd_);
}

void PacketSocket::send(Bytes frame) {
    for (;;) {
        const ssize_t sent = ::send(fd_, frame.data(), frame.size(), 0);
        // Only a full-length send returns; a short positive count ends in the runtime_error below.
        if (sent == static_cast<ssize_t>(frame.size())) return;
        if (sent < 0 && errno == EINTR) continue;
        // A full transmit queue is no reason to lose the frame: give it a moment to drain.
        if (sent < 0 && (errno == ENOBUFS || errno == EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        if (sent < 0) fail("sending on " + interface_);
        throw std::runtime_error("sending on " + interface_ + ": frame cut short");
    }
}
