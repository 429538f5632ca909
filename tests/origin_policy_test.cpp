/*
 * Tests the request-origin policy two ways. First, origin_allowed, host_allowed and
 * request_allowed are called directly on tables of header values. Second, whole servers are
 * visited with chosen Origin and Host headers: the REST host carrying every route of the real
 * table, and the push WebSocketServer. One table, kVisits, drives both servers, so every route and
 * the push handshake must agree on each visit. An allowed visit gets 200 or 101; a refused one
 * gets 403 and never reaches a handler. Each {port} in that table is filled with the port of the
 * server being visited.
 */
#include "platform/origin_policy.hpp"
#include "restapi/route_table.hpp"
#include "support/eventually.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"
#include "support/ws_test_client.hpp"
#include "websocket_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>

#include <string>
#include <vector>

namespace {

// A server bound to loopback admits a loopback page on any port. A server bound to one LAN address
// admits only its own origin, on its own port and with http, as the cases below require.
const ServerAddress kLoopbackServer{"127.0.0.1", 6969};
const ServerAddress kLanServer{"192.168.7.20", 6969};

// A server listening on 0.0.0.0 serves its page under every address of this machine: those
// pages are admitted on the server's port, whatever spelling the address takes; names, other
// machines, other ports and schemes are not.
const AddressSource kMachine = [] {
    // A fixed address list stands in for the machine's interfaces, so the cases hold on any host.
    // It has one IPv4 and one IPv6 address beside the two loopback ones.
    return std::vector<std::string>{"127.0.0.1", "192.0.2.2", "::1", "fd00::2"};
};
const ServerAddress kAnyServer{"0.0.0.0", 6969};
// A default ServerAddress. The last origin case requires that even an origin ending in :0 is
// refused against it.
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

// The third argument takes values such as same-origin, none and cross-site. With no Origin, only
// cross-site is refused, so tools that send no browser headers still work. With an Origin, a
// foreign origin is refused, and so is a foreign Host even when same-origin is claimed.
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

// ---- Every route of the server and the push channel, as a browser reaches them ----------------

// The headers of one visit. {port} stands for the port of the server visited: in Host that of
// the server itself, in Origin that of the page's server.
struct Visit {
    // Optional fields let a visit send no header at all, which the policy must treat differently
    // from an empty one.
    std::string name;
    std::optional<std::string> origin;
    std::optional<std::string> host;
    bool allowed;
    friend void PrintTo(const Visit& v, std::ostream* os) { *os << v.name; }
};

// Gives each instantiated case the table's name, so names must stay unique and made of letters and
// digits, as gtest requires.
std::string case_name(const testing::TestParamInfo<Visit>& test) {
    return test.param.name;
}

std::string at_port(std::string text, int port) {
    const auto at = text.find("{port}");
    if (at != std::string::npos) text.replace(at, 6, std::to_string(port));
    return text;
}

// LocalhostPage's origin port 5173 differs from the server's yet is allowed, because any loopback
// page passes. RebindingHostNoOrigin and AttackerHost show that a foreign Host is refused without
// any Origin. LoopbackHostOfForeignPage shows that a loopback Host does not rescue a foreign
// Origin.
const std::vector<Visit> kVisits = {
    {"NoBrowserHeaders", {}, {}, true},
    {"OwnPage", "http://127.0.0.1:{port}", "127.0.0.1:{port}", true},
    {"LocalhostPage", "http://localhost:5173", "localhost:{port}", true},
    {"Ipv6LoopbackPage", "http://[::1]:{port}", "[::1]:{port}", true},
    {"ForeignPage", "http://evil.example", {}, false},
    {"AttackerPage", "https://attacker.com", "127.0.0.1:{port}", false},
    {"NipIoPage", "http://127.0.0.1.nip.io:{port}", {}, false},
    {"LookalikePage", "http://localhost.evil.example:{port}", {}, false},
    {"OpaquePage", "null", {}, false},
    {"RebindingHost", "http://evil.example:{port}", "evil.example:{port}", false},
    {"RebindingHostNoOrigin", {}, "evil.example:{port}", false},
    {"AttackerHost", {}, "attacker.com", false},
    {"NipIoHost", "http://127.0.0.1.nip.io:{port}", "127.0.0.1.nip.io:{port}", false},
    {"NipIoHostNoOrigin", {}, "127.0.0.1.nip.io", false},
    {"UserInfoHost", {}, "127.0.0.1@evil.example", false},
    {"LoopbackHostOfForeignPage", "http://evil.example", "localhost:{port}", false},
};

// Emits only the headers the visit sets, after filling {port}.
httplib::Headers visit_headers(const Visit& visit, int port) {
    httplib::Headers headers;
    if (visit.origin) headers.emplace("Origin", at_port(*visit.origin, port));
    if (visit.host) headers.emplace("Host", at_port(*visit.host, port));
    return headers;
}

// The REST server with every route of the real table (its path, method and kind of body), each
// answered by a stand-in that counts its calls: a refused visit must never reach a resource, and
// the real ones would flash, reset or end the program.
class EveryRoute : public testing::TestWithParam<Visit> {
  protected:
    // Routes must be registered before served.start(). Clearing after_answer stops any post-answer
    // action from running. The copies kept in routes tell each visit which method and body kind to
    // send.
    EveryRoute() : served(scratch / "ui") {
        for (Route route : api_routes()) {
            route.handler = [this](const httplib::Request&) {
                ++calls;
                return Json{{"reached", true}};
            };
            route.after_answer = {};
            add_route(served.host.api(), route);
            routes.push_back(route);
        }
        served.start();
    }

    // Sending the body kind each route expects (none for GET, one multipart file part, or JSON)
    // means a request is turned away only by the policy, not by body parsing. The 10 s read
    // timeout bounds a server that never answers.
    httplib::Result visit(const Route& route, const std::string& path, const Visit& v) {
        auto client = served.client();
        client.set_read_timeout(10, 0);
        const auto headers = visit_headers(v, served.port);
        if (route.method == HttpMethod::Get) return client.Get(path, headers);
        if (route.body == RequestBody::Multipart) {
            return client.Post(path, headers,
                               httplib::MultipartFormDataItems{{"file", "x", "a.cfg", ""}});
        }
        return client.Post(path, headers, "{}", "application/json");
    }

    ScratchDir scratch;
    ServedHost served;
    std::vector<Route> routes;
    // Atomic, because handlers run on the server's threads while the test reads the count.
    std::atomic<int> calls{0};
};

// The same path with one letter sent percent-encoded; the server decodes it before routing.
std::string encoded_spelling(const std::string& path) {
    const auto at = path.find("/api/");
    return path.substr(0, at) + "/%61pi/" + path.substr(at + 5);
}

// Every route is tried under both spellings, so the refusal holds whichever form reaches the
// router. The handler count must rise by exactly one on an allowed visit and stay unchanged on a
// refused one. A refused answer must also carry no CORS allow header.
TEST_P(EveryRoute, RefusesForeignPagesAndRebindingHosts) {
    const Visit& v = GetParam();
    ASSERT_FALSE(routes.empty());
    for (const auto& route : routes) {
        for (const auto& path : {route.path, encoded_spelling(route.path)}) {
            const int before = calls;
            auto result = visit(route, path, v);
            ASSERT_TRUE(result) << path;
            EXPECT_EQ(result->status, v.allowed ? 200 : 403) << path;
            EXPECT_EQ(calls - before, v.allowed ? 1 : 0) << path;
            if (!v.allowed) {
                EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin")) << path;
            }
        }
        // A browser asks first before it sends a foreign page's POST.
        if (v.origin && !v.allowed) {
            // An OPTIONS request carrying Origin and Access-Control-Request-Method is the CORS
            // preflight. A refused origin must get 403 here as well, not an answer a browser could
            // read as consent.
            auto preflight =
                served.client().Options(route.path, {{"Origin", at_port(*v.origin, served.port)},
                                                     {"Access-Control-Request-Method", "POST"}});
            ASSERT_TRUE(preflight) << route.path;
            EXPECT_EQ(preflight->status, 403) << route.path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Visits, EveryRoute, testing::ValuesIn(kVisits), case_name);

class PushChannel : public testing::TestWithParam<Visit> {};

TEST_P(PushChannel, RefusesForeignPagesAndRebindingHosts) {
    const Visit& v = GetParam();
    constexpr int kPagePort = 6969;
    WebSocketServer push("127.0.0.1", 0, ServerAddress{"127.0.0.1", kPagePort});
    push.start();
    // bound_port is read only once running() reports true, because start may return before the
    // server listens.
    ASSERT_TRUE(eventually([&] { return push.running(); }));
    WsTestClient::Request request;
    if (v.origin) request.origin = at_port(*v.origin, kPagePort);
    if (v.host) request.host = at_port(*v.host, push.bound_port());
    WsTestClient client(push.bound_port(), request);
    EXPECT_EQ(client.handshake_status(), v.allowed ? 101 : 403);
}

INSTANTIATE_TEST_SUITE_P(Visits, PushChannel, testing::ValuesIn(kVisits), case_name);

}  // namespace
