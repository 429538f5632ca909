/*
 * Exercises the port helpers: unused_port gives a starting port, and HeldPort binds and listens on
 * loopback so that port counts as in use. Tests check that is_port_in_use sees it, that
 * get_free_port searches upward from a start given as text or number, and that port_number parses
 * port text strictly.
 */
#include "shell/free_port.hpp"
#include "support/served_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Holds a TCP port on 127.0.0.1 for as long as it lives.
class HeldPort {
  public:
    // `reuse`: as the HTTP server's own listening socket is made.
    explicit HeldPort(int port, bool reuse = false) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        int on = reuse ? 1 : 0;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // held_ is true only when both bind and listen succeed; a failed socket call makes bind
        // fail too.
        held_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd_, 1) == 0;
    }
    ~HeldPort() { close(fd_); }
    bool held() const { return held_; }
    int fd() const { return fd_; }

  private:
    int fd_;
    bool held_ = false;
};

TEST(FreePort, SkipsAHeldPortAndLeavesTheFoundOneFree) {
    const int start = unused_port();
    HeldPort holder(start);
    ASSERT_TRUE(holder.held());
    EXPECT_TRUE(is_port_in_use(start));
    const auto [address, port] = get_free_port("0.0.0.0", std::to_string(start));
    EXPECT_EQ(address, "0.0.0.0");
    // The search skips the held start, and the port it returns is left unbound.
    EXPECT_GT(port, start);
    EXPECT_FALSE(is_port_in_use(port));
}

// A restart soon after a run finds the old port again although the closed connections of the
// earlier server linger.
TEST(FreePort, APortWithOnlyClosingConnectionsIsFree) {
    const int port = unused_port();
    int listener = -1;
    {
        HeldPort holder(port, true);
        ASSERT_TRUE(holder.held());
        EXPECT_TRUE(is_port_in_use(port));
        int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        listener = accept(holder.fd(), nullptr, nullptr);
        ASSERT_GE(listener, 0);
        close(listener);  // the server side closes first and keeps the port in TIME_WAIT
        char byte;
        // Reading 0 bytes, end of stream, shows the server's close reached the client first, so
        // the server side is the one left in TIME_WAIT.
        EXPECT_EQ(read(client, &byte, 1), 0);
        close(client);
    }
    // Once the holder is gone, only lingering closed connections remain, and the port must count
    // as free.
    EXPECT_FALSE(is_port_in_use(port));
}

TEST(FreePort, PortTextMustBeAWholeNumberInRange) {
    EXPECT_EQ(port_number("7000"), 7000);
    EXPECT_EQ(port_number(" 7000 "), 7000);
    EXPECT_EQ(port_number("65535"), 65535);
    // Surrounding spaces are accepted, while empty text, stray letters, fractions, zero, negatives
    // and values above 65535 throw invalid_argument.
    for (const char* bad : {"", "70a0", "7000.5", "0", "-1", "65536", "port"}) {
        EXPECT_THROW(port_number(bad), std::invalid_argument) << bad;
    }
}

TEST(FreePort, SearchEndsAtTheHighestPort) {
    HeldPort holder(65535);
    if (!holder.held()) GTEST_SKIP() << "port 65535 is taken by someone else";
    // With 65535 held, no higher port exists, so the search throws runtime_error.
    EXPECT_THROW(get_free_port("127.0.0.1", 65535), std::runtime_error);
}

}  // namespace
