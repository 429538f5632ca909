#include "platform/loopback_policy.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* value;
    bool loopback;
};

// Quoting the value keeps the empty case visible as "" in gtest's output instead of blank.
void PrintTo(const Case& test, std::ostream* out) {
    *out << '"' << test.value << '"';
}

class Origin : public ::testing::TestWithParam<Case> {};

TEST_P(Origin, IsLoopbackOnlyForPagesOfThisMachine) {
    EXPECT_EQ(is_loopback_origin(GetParam().value), GetParam().loopback) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    LoopbackPolicy, Origin,
    ::testing::Values(Case{"http://localhost", true}, Case{"http://localhost:6969", true},
                      Case{"https://LocalHost:443", true}, Case{"http://127.0.0.1:6969", true},
                      Case{"http://127.255.3.4", true}, Case{"http://[::1]:8080", true},
                      Case{"http://[::1]", true},
                      // other sites, and names that only look local
                      Case{"", false}, Case{"null", false}, Case{"http://evil.example", false},
                      Case{"http://localhost.evil.example", false},
                      Case{"http://127.0.0.1.evil.example", false},
                      Case{"http://evil.example/127.0.0.1", false},
                      Case{"http://localhost@evil.example", false}, Case{"http://128.0.0.1", false},
                      Case{"http://127.0.0.256", false}, Case{"http://127.0.0", false},
                      Case{"http://127.0.0.1.5", false}, Case{"http://0.0.0.0:6969", false},
                      Case{"http://[::2]", false}, Case{"http://localhost:", false},
                      Case{"http://localhost:69a", false}, Case{"http://localhost/", false},
                      Case{"ftp://localhost", false}, Case{"file://", false},
                      Case{"http://", false}));

class Host : public ::testing::TestWithParam<Case> {};

TEST_P(Host, IsLoopbackOnlyForLoopbackNames) {
    EXPECT_EQ(is_loopback_host(GetParam().value), GetParam().loopback) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(LoopbackPolicy, Host,
                         ::testing::Values(Case{"127.0.0.1:6974", true}, Case{"127.0.0.1", true},
                                           Case{"localhost:6974", true}, Case{"[::1]:6974", true},
                                           Case{"127.1.2.3:80", true}, Case{"", false},
                                           Case{"evil.example:6974", false},
                                           Case{"evil.example", false},
                                           Case{"192.168.0.195:6974", false}, Case{"::1", false},
                                           Case{"127.0.0.1:6974:1", false},
                                           Case{"localhost.:6974", false}));

}  // namespace
