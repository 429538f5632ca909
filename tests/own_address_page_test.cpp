#include "platform/origin_policy.hpp"
#include "restapi/api_frame.hpp"
#include "support/eventually.hpp"
#include "support/private_network.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"
#include "support/ws_test_client.hpp"
#include "websocket_server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A server started with --ip 0.0.0.0 serves its page under every address of the machine. In a
// network of the test's own, with two addresses of the documentation ranges beside loopback,
// the page under either of them calls the REST resources and opens the push channel; a page
// of another port, scheme or address still cannot.

namespace {

struct PageCase {
    std::string origin;  // {port} stands for the page server's port
    bool allowed;
};

std::string with_port(std::string origin, int port) {
    const auto at = origin.find("{port}");
    if (at != std::string::npos) origin.replace(at, 6, std::to_string(port));
    return origin;
}

const std::vector<PageCase> kPages = {
    {"http://192.0.2.2:{port}", true},     {"http://[2001:db8::2]:{port}", true},
    {"http://127.0.0.1:{port}", true},     {"http://192.0.2.2:1{port}", false},
    {"https://192.0.2.2:{port}", false},   {"http://192.0.2.9:{port}", false},
    {"http://[2001:db8::9]:{port}", false}};

class OwnAddressPage : public testing::Test {
  protected:
    PrivateNetwork network{{"192.0.2.2/32", "2001:db8::2/128"}};
    ScratchDir scratch;
};

TEST_F(OwnAddressPage, TheMachinesAddressesAreItsInterfaces) {
    const auto addresses = interface_addresses();
    for (const char* address : {"127.0.0.1", "::1", "192.0.2.2", "2001:db8::2"}) {
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), address), addresses.end())
            << address;
    }
}

TEST_F(OwnAddressPage, CallsTheRestResources) {
    ServedHost served(scratch / "ui");
    add_route(served.host.api(), {"/visualizer/api/probe", HttpMethod::Get, [](auto&) {
                                      return Json{{"probe", true}};
                                  }});
    served.start("0.0.0.0");
    httplib::Client client("192.0.2.2", served.port);
    client.set_read_timeout(10, 0);
    for (const auto& page : kPages) {
        const auto origin = with_port(page.origin, served.port);
        auto result = client.Get("/visualizer/api/probe", {{"Origin", origin}});
        ASSERT_TRUE(result) << origin;
        EXPECT_EQ(result->status, page.allowed ? 200 : 403) << origin;
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"),
                  page.allowed ? origin : "")
            << origin;
    }
}

TEST_F(OwnAddressPage, OpensThePushChannel) {
    constexpr int kPagePort = 6969;
    WebSocketServer push("127.0.0.1", 0, ServerAddress{"0.0.0.0", kPagePort});
    push.start();
    ASSERT_TRUE(eventually([&] { return push.running(); }));
    for (const auto& page : kPages) {
        const auto origin = with_port(page.origin, kPagePort);
        WsTestClient client(push.bound_port(), {origin, {}});
        EXPECT_EQ(client.handshake_status(), page.allowed ? 101 : 403) << origin;
    }
}

}  // namespace
