#include "restapi/origin_policy.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

const ServerAddress kLoopbackServer{"127.0.0.1", 6969};
const ServerAddress kLanServer{"192.168.7.20", 6969};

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
    EXPECT_EQ(origin_allowed(c.origin, c.server), c.allowed) << c.origin;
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
                    OriginCase{"http://localhost:abc", kLoopbackServer, false}));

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
