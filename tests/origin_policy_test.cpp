#include "platform/origin_policy.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

const ServerAddress kLoopbackServer{"127.0.0.1", 6969};
const ServerAddress kLanServer{"192.168.7.20", 6969};

// A server listening on 0.0.0.0 serves its page under every address of this machine: those
// pages are admitted on the server's port, whatever spelling the address takes; names, other
// machines, other ports and schemes are not.
const AddressSource kMachine = [] {
    return std::vector<std::string>{"127.0.0.1", "192.0.2.2", "::1", "fd00::2"};
};
const ServerAddress kAnyServer{"0.0.0.0", 6969};
const ServerAddress kNoPageServer{};

struct OriginCase {
    std::string origin;
    ServerAddress server;
    bool allowed;
    friend void PrintTo(const OriginCase& c, std::ostream* os) {
        *os << c.origin << " to " << c.server.host;
    }
};

class OriginRule : public testing::TestWithParam<OriginCase> {};

TEST_P(OriginRule, AdmitsLoopbackAndOwnOriginOnly) {
    const auto& c = GetParam();
    EXPECT_EQ(origin_allowed(c.origin, c.server, kMachine), c.allowed) << c.origin;
}

INSTANTIATE_TEST_SUITE_P(
    Origins, OriginRule,
    testing::Values(OriginCase{"http://127.0.0.1:6969", kLoopbackServer, true},
                    OriginCase{"http://localhost:3000", kLoopbackServer, true},
                    OriginCase{"http://LOCALHOST", kLoopbackServer, true},
                    OriginCase{"https://127.45.0.9:8443", kLoopbackServer, true},
                    OriginCase{"http://[::1]:5173", kLoopbackServer, true},
                    OriginCase{"http://192.168.7.20:6969", kLanServer, true},
                    OriginCase{"http://192.168.7.20:7000", kLanServer, false},
                    OriginCase{"https://192.168.7.20:6969", kLanServer, false},
                    OriginCase{"http://evil.example", kLoopbackServer, false},
                    OriginCase{"http://localhost.evil.example", kLoopbackServer, false},
                    OriginCase{"http://127.0.0.1.evil.example", kLoopbackServer, false},
                    OriginCase{"http://128.0.0.1:6969", kLoopbackServer, false},
                    OriginCase{"null", kLoopbackServer, false},
                    OriginCase{"127.0.0.1:6969", kLoopbackServer, false},
                    OriginCase{"http://[::1", kLoopbackServer, false},
                    OriginCase{"http://localhost:abc", kLoopbackServer, false},
                    OriginCase{"http://192.0.2.2:6969", kAnyServer, true},
                    OriginCase{"http://[fd00::2]:6969", kAnyServer, true},
                    OriginCase{"http://[FD00:0:0::2]:6969", kAnyServer, true},
                    OriginCase{"http://[::ffff:192.0.2.2]:6969", kAnyServer, true},
                    OriginCase{"http://192.0.2.2:6969", kLoopbackServer, true},
                    OriginCase{"http://0.0.0.0:6969", kAnyServer, true},
                    OriginCase{"http://192.0.2.2:6970", kAnyServer, false},
                    OriginCase{"http://192.0.2.2", kAnyServer, false},
                    OriginCase{"https://192.0.2.2:6969", kAnyServer, false},
                    OriginCase{"http://192.0.2.3:6969", kAnyServer, false},
                    OriginCase{"http://[fd00::3]:6969", kAnyServer, false},
                    OriginCase{"http://workstation:6969", kAnyServer, false},
                    OriginCase{"http://192.0.2.2.evil.example:6969", kAnyServer, false},
                    OriginCase{"http://192.0.2.2:0", kNoPageServer, false}));

TEST(MachineOrigin, EveryAddressOfThisMachineIsAdmittedOnTheServersPort) {
    const auto addresses = interface_addresses();
    ASSERT_FALSE(addresses.empty());
    for (const auto& address : addresses) {
        const auto host = address.find(':') == std::string::npos ? address : "[" + address + "]";
        EXPECT_TRUE(origin_allowed("http://" + host + ":6969", kAnyServer)) << address;
    }
}

struct HostCase {
    std::string host_header;
    ServerAddress server;
    bool allowed;
    friend void PrintTo(const HostCase& c, std::ostream* os) {
        *os << c.host_header << " to " << c.server.host;
    }
};

class HostRule : public testing::TestWithParam<HostCase> {};

TEST_P(HostRule, RefusesForeignNamesOnLoopbackServers) {
    const auto& c = GetParam();
    EXPECT_EQ(host_allowed(c.host_header, c.server), c.allowed) << c.host_header;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostRule,
    testing::Values(HostCase{"127.0.0.1:6969", kLoopbackServer, true},
                    HostCase{"localhost:6969", kLoopbackServer, true},
                    HostCase{"[::1]:6969", kLoopbackServer, true},
                    HostCase{"127.0.0.1", kLoopbackServer, true},
                    HostCase{"", kLoopbackServer, true},
                    HostCase{"rebound.evil.example:6969", kLoopbackServer, false},
                    HostCase{"192.168.7.20:6969", kLoopbackServer, false},
                    HostCase{"rebound.evil.example:6969", ServerAddress{"::1", 6969}, false},
                    HostCase{"anything.example:6969", kLanServer, true},
                    HostCase{"anything.example:6969", ServerAddress{"0.0.0.0", 6969}, true}));

TEST(RequestRule, WithoutOriginOnlyCrossSiteFetchesAreRefused) {
    EXPECT_TRUE(request_allowed("127.0.0.1:6969", "", "", kLoopbackServer));  // curl
    EXPECT_TRUE(request_allowed("127.0.0.1:6969", "", "same-origin", kLoopbackServer));
    EXPECT_TRUE(request_allowed("127.0.0.1:6969", "", "none", kLoopbackServer));
    EXPECT_FALSE(request_allowed("127.0.0.1:6969", "", "cross-site", kLoopbackServer));
    EXPECT_FALSE(request_allowed("127.0.0.1:6969", "http://evil.example", "", kLoopbackServer));
    EXPECT_FALSE(request_allowed("evil.example:6969", "http://localhost:6969", "same-origin",
                                 kLoopbackServer));
    EXPECT_TRUE(
        request_allowed("localhost:6969", "http://localhost:6969", "same-origin", kLoopbackServer));
}

}  // namespace
