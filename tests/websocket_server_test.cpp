/*
 * Tests WebSocketServer as a push server. Messages put on data_to_send() go out as single text
 * frames, oldest first, each to exactly one connection, and they wait on the queue while nobody is
 * connected. The PushServer fixture binds loopback port 0, starts the server, polls running()
 * until it listens, and talks to it through WsTestClient. Further cases cover clients that leave,
 * stop() closing connections with code 1001, a port that is already taken, console output while
 * the terminal is blocked, and which Origin and Host headers the handshake admits.
 */
#include "websocket_server.hpp"

#include "platform/console.hpp"
#include "support/stuck_stdout.hpp"
#include "support/ws_test_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <numeric>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The server's loop wakes every 10 ms per connection; these only bound waits for failures.
constexpr auto START_TIMEOUT = 5s;
constexpr auto MESSAGE_TIMEOUT = 2s;
// drain only ends after this much silence, so every drain adds it to the test's running time.
constexpr auto QUIET = 300ms;

// Each message carries its index so that order, loss and duplicates can be checked on arrival.
Json numbered(int n) {
    return Json{{"n", n}};
}

// Names generated suites after the name field of their cases.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& test) {
    return test.param.name;
}

// Reads back the "n" field that numbered() put into the message.
int number_in(const std::string& text) {
    return Json::parse(text).at("n").get<int>();
}

// Every message the client receives until none has come for `quiet`.
std::vector<int> drain(WsTestClient& client, std::chrono::milliseconds quiet = QUIET) {
    std::vector<int> got;
    while (auto text = client.read(quiet)) got.push_back(number_in(*text));
    return got;
}

class PushServer : public ::testing::Test {
  protected:
    // start() returns before the server listens, so this polls running() every 5 ms, up to
    // START_TIMEOUT.
    void start() {
        server.start();
        const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
        while (!server.running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(server.running());
        // A positive port shows that the 0 asked for was replaced by the port actually bound.
        ASSERT_GT(server.bound_port(), 0);
    }

    // Queues the numbers in the half-open range [from, to).
    void put_numbers(int from, int to) {
        for (int n = from; n < to; ++n) server.data_to_send().put(numbered(n));
    }

    // Joins the server's thread, failing instead of hanging when it does not end.
    void expect_thread_ends() {
        // Joins on another thread so that a server thread which never ends shows up as a timeout.
        auto joined = std::async(std::launch::async, [this] { server.join(); });
        ASSERT_EQ(joined.wait_for(START_TIMEOUT), std::future_status::ready)
            << "the server's thread did not end";
    }

    int port() const { return server.bound_port(); }

    WebSocketServer server{"127.0.0.1", 0};
};

// All 20 messages queued before start reach the first client, in order 0 to 19.
TEST_F(PushServer, BacklogReachesTheFirstConnectionOldestFirst) {
    put_numbers(0, 20);
    start();
    WsTestClient client(port());
    ASSERT_EQ(client.handshake_status(), 101);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(drain(client), expected);
}

TEST_F(PushServer, TwoConnectionsShareTheQueueWithoutDuplicates) {
    start();
    WsTestClient first(port());
    WsTestClient second(port());
    ASSERT_EQ(first.handshake_status(), 101);
    ASSERT_EQ(second.handshake_status(), 101);
    constexpr int total = 100;
    put_numbers(0, total);

    std::vector<int> got_first, got_second;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Alternating 5 ms reads keep both clients taking messages. The drains afterwards collect
    // whatever was still in flight at the deadline.
    while (got_first.size() + got_second.size() < total &&
           std::chrono::steady_clock::now() < deadline) {
        if (auto text = first.read(5ms)) got_first.push_back(number_in(*text));
        if (auto text = second.read(5ms)) got_second.push_back(number_in(*text));
    }
    for (int n : drain(first)) got_first.push_back(n);
    for (int n : drain(second)) got_second.push_back(n);

    EXPECT_FALSE(got_first.empty());
    EXPECT_FALSE(got_second.empty());
    EXPECT_TRUE(std::is_sorted(got_first.begin(), got_first.end()));
    EXPECT_TRUE(std::is_sorted(got_second.begin(), got_second.end()));
    // A total of 100 means nothing was lost. Equal sizes of the set and the multiset mean nothing
    // came twice.
    std::multiset<int> all(got_first.begin(), got_first.end());
    all.insert(got_second.begin(), got_second.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(total));
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), all.size()) << "a message came twice";
}

// Whether the client leaves with a WebSocket close or by dropping the connection without one.
enum class Leaving { CloseHandshake, BrokenConnection };

void PrintTo(Leaving leaving, std::ostream* out) {
    *out << (leaving == Leaving::CloseHandshake ? "CloseHandshake" : "BrokenConnection");
}

class LeavingClient : public PushServer, public ::testing::WithParamInterface<Leaving> {};

// The client leaves after exactly ten messages. At most the one message the server had taken for
// it may be lost. For example, with 0 to 9 received and 10 lost, the next client gets 11 to 59,
// and 10 + 49 = 59 = total - 1.
TEST_P(LeavingClient, LosesAtMostTheMessageInFlight) {
    start();
    constexpr int total = 60;
    std::vector<int> got;
    {
        WsTestClient leaving(port());
        ASSERT_EQ(leaving.handshake_status(), 101);
        put_numbers(0, total);
        while (got.size() < 10) {
            auto text = leaving.read(MESSAGE_TIMEOUT);
            ASSERT_TRUE(text);
            got.push_back(number_in(*text));
        }
        if (GetParam() == Leaving::CloseHandshake) {
            leaving.close();
        } else {
            leaving.drop();
        }
    }
    // The rest waits in the queue for the next connection.
    std::this_thread::sleep_for(100ms);
    WsTestClient staying(port());
    ASSERT_EQ(staying.handshake_status(), 101);
    const auto rest = drain(staying);
    ASSERT_FALSE(rest.empty());
    EXPECT_GT(rest.front(), got.back());
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
    EXPECT_GE(got.size() + rest.size(), static_cast<std::size_t>(total - 1));
    EXPECT_EQ(rest.back(), total - 1);
}

INSTANTIATE_TEST_SUITE_P(PushServer, LeavingClient,
                         ::testing::Values(Leaving::CloseHandshake, Leaving::BrokenConnection),
                         [](const ::testing::TestParamInfo<Leaving>& test) {
                             return ::testing::PrintToString(test.param);
                         });

// received differs from message only where the text is not valid UTF-8.
struct FrameCase {
    const char* name;
    Json message;
    Json received;  // what the text frame parses to
};

void PrintTo(const FrameCase& test, std::ostream* out) {
    *out << test.name;
}

class MessageFrame : public PushServer, public ::testing::WithParamInterface<FrameCase> {};

// Exactly one frame per message: nothing more may arrive within QUIET.
TEST_P(MessageFrame, ArrivesAsOneTextFrameParsingToTheMessage) {
    start();
    WsTestClient client(port());
    ASSERT_EQ(client.handshake_status(), 101);
    server.data_to_send().put(GetParam().message);
    const auto text = client.read(MESSAGE_TIMEOUT);
    ASSERT_TRUE(text);
    EXPECT_TRUE(client.last_was_text());
    EXPECT_EQ(Json::parse(*text), GetParam().received);
    EXPECT_FALSE(client.read(QUIET)) << "a second frame came";
}

const Json config_echo = {{"config_output", "% Configuration Start\n"}};
// Mixes integers, fractions, a negative number and an empty array inside an array.
const Json range_profile = Json::array({{{"frameNum", 7},
                                         {"RX1", {0.0, 13.979, 40.0}},
                                         {"RX2", {1.5}},
                                         {"RX3", Json::array()},
                                         {"RX4", {-3.25}}}});

// A bare string is sent as a top-level JSON value. The 0xFF byte arrives replaced by U+FFFD.
INSTANTIATE_TEST_SUITE_P(PushServer, MessageFrame,
                         ::testing::Values(FrameCase{"ConfigEcho", config_echo, config_echo},
                                           FrameCase{"RangeProfile", range_profile, range_profile},
                                           FrameCase{"NonAscii", "Temp 25\u00b5s \u00e9",
                                                     "Temp 25\u00b5s \u00e9"},
                                           FrameCase{"NotUtf8", Json{{"config_output", "a\xff"}},
                                                     Json{{"config_output", "a\ufffd"}}}),
                         case_name<FrameCase>);

// stop() ends the thread but leaves running() true. A client connecting afterwards, given 1 s, is
// not upgraded.
TEST_F(PushServer, StopWithoutConnectionsEndsTheThreadAndKeepsRunning) {
    start();
    server.stop();
    expect_thread_ends();
    EXPECT_TRUE(server.running());
    WsTestClient late(port(), {}, 1s);
    EXPECT_NE(late.handshake_status(), 101);
}

// Each open client receives close code 1001 and then sees the connection end. Nothing takes from
// the queue after the stop, so all three later messages stay on it.
TEST_F(PushServer, StopClosesOpenConnections) {
    start();
    WsTestClient first(port());
    WsTestClient second(port());
    ASSERT_EQ(first.handshake_status(), 101);
    ASSERT_EQ(second.handshake_status(), 101);
    server.stop();
    for (WsTestClient* client : {&first, &second}) {
        EXPECT_FALSE(client->read(MESSAGE_TIMEOUT));
        EXPECT_TRUE(client->ended());
        EXPECT_EQ(client->close_code(), 1001);  // going away
    }
    expect_thread_ends();
    EXPECT_TRUE(server.running());
    // What is put after the stop stays in the queue.
    put_numbers(0, 3);
    EXPECT_EQ(server.data_to_send().size(), 3u);
}

// Holds a listening TCP socket on an ephemeral loopback port.
class TakenPort {
  public:
    // Binds port 0 on loopback, listens, and reads the assigned port back with getsockname. This
    // lets a server be pointed at a port that is already in use.
    TakenPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot hold a port");
        }
        port_ = ntohs(address.sin_port);
    }
    ~TakenPort() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

// The server's thread must end on its own, without stop(), and it must report the bind error on
// the console but never the start announcement.
TEST(PushServerStart, PortTakenLeavesRunningFalseAndEndsTheThread) {
    TakenPort taken;
    WebSocketServer server("127.0.0.1", taken.port());
    testing::internal::CaptureStdout();
    server.start();
    auto joined = std::async(std::launch::async, [&] { server.join(); });
    ASSERT_EQ(joined.wait_for(START_TIMEOUT), std::future_status::ready);
    // Called before the capture is read so that console output the server has queued is included.
    console_backlog_written(START_TIMEOUT);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(server.running());
    EXPECT_NE(console.find("Address already in use"), std::string::npos) << console;
    EXPECT_EQ(console.find("WebSocket Server Started"), std::string::npos) << console;
}

// Exactly one announcement, and nothing else printed, once the server listens.
TEST_F(PushServer, AnnouncesOnTheConsoleOnceListening) {
    testing::internal::CaptureStdout();
    start();
    console_backlog_written(START_TIMEOUT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WebSocket Server Started\n");
}

// A terminal paused with Ctrl-S blocks every write to it; the loop never writes there itself.
TEST_F(PushServer, ServesWhileTheTerminalTakesNothing) {
    // The results are checked only after StuckStdout is released at the end of the block, so
    // gtest's own output is not blocked. All five messages queued before start must still arrive.
    bool listening = false;
    std::vector<int> got;
    {
        StuckStdout stuck;
        put_numbers(0, 5);
        server.start();
        const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
        while (!server.running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        listening = server.running();
        if (listening) {
            WsTestClient client(port());
            got = drain(client);
        }
    }
    EXPECT_TRUE(listening);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
}

// status is the HTTP status the handshake must answer: 101 for an upgrade, 403 for a refusal.
struct HandshakeCase {
    const char* name;
    WsTestClient::Request request;
    int status;
};

void PrintTo(const HandshakeCase& test, std::ostream* out) {
    *out << test.name;
}

class Handshake : public PushServer, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(Handshake, AdmitsOnlyLoopbackPages) {
    start();
    server.data_to_send().put(config_echo);
    WsTestClient client(port(), GetParam().request);
    EXPECT_EQ(client.handshake_status(), GetParam().status);
    // A refused client never takes a message off the queue.
    if (GetParam().status != 101) {
        EXPECT_EQ(server.data_to_send().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PushServer, Handshake,
    ::testing::Values(
        HandshakeCase{"NoOrigin", {}, 101},
        HandshakeCase{"LocalPage", {"http://127.0.0.1:6969", {}}, 101},
        HandshakeCase{"LocalhostPage", {"http://localhost:3000", "localhost:6974"}, 101},
        HandshakeCase{"ForeignPage", {"https://evil.example", {}}, 403},
        HandshakeCase{"OpaqueOrigin", {"null", {}}, 403},
        HandshakeCase{"RebindingHost", {"http://evil.example:6974", "evil.example:6974"}, 403},
        HandshakeCase{"ForeignHostNoOrigin", {{}, "evil.example"}, 403}),
    case_name<HandshakeCase>);

}  // namespace
