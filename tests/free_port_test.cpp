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
    explicit HeldPort(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd_, 1) == 0;
    }
    ~HeldPort() { close(fd_); }
    bool held() const { return held_; }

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
    EXPECT_GT(port, start);
    EXPECT_FALSE(is_port_in_use(port));
}

TEST(FreePort, PortTextMustBeAWholeNumberInRange) {
    EXPECT_EQ(port_number("7000"), 7000);
    EXPECT_EQ(port_number(" 7000 "), 7000);
    EXPECT_EQ(port_number("65535"), 65535);
    for (const char* bad : {"", "70a0", "7000.5", "0", "-1", "65536", "port"}) {
        EXPECT_THROW(port_number(bad), std::invalid_argument) << bad;
    }
}

TEST(FreePort, SearchEndsAtTheHighestPort) {
    HeldPort holder(65535);
    if (!holder.held()) GTEST_SKIP() << "port 65535 is taken by someone else";
    EXPECT_THROW(get_free_port("127.0.0.1", 65535), std::runtime_error);
}

}  // namespace
