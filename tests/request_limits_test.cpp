/*
 * Runs the served host with three routes: an echo route that reports the body size it got, a
 * multipart upload route that reports the size of its file part, and a poll route that shows the
 * server still answers. A parameterized suite sends oversized heads and bodies over raw sockets.
 * For each one it checks the status, checks that the answer came before the whole body was taken,
 * checks that the connection closes, and checks that serving goes on. Other tests cover bodies
 * right at their limits, idle clients and clients sending a byte a second, a worker thread that
 * cannot be made, and the deadline for a slowly sent head on a bare LimitedServer.
 */
#include "restapi/api_frame.hpp"
#include "shell/limited_server.hpp"
#include "shell/request_threads.hpp"
#include "support/raw_http.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Decimal megabytes size the 300 MB bodies, so that "Content-Length: 300000000" equals 300 * MB
// exactly.
constexpr std::size_t MB = 1000 * 1000;
// Binary mebibytes size the 1 MiB request line and the 16 MiB firmware image.
constexpr std::size_t MiB = 1024 * 1024;
// The form part head, the form end and the MULTIPART header all build on this one boundary, so
// they always agree.
const std::string BOUNDARY = "limitsboundary";

// The host with two resources that say how much of the body they got: a JSON one and an
// upload one.
class LimitedHost : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reports body.size(), so a test can compare the byte count the route received with the
        // byte count it sent.
        add_route(served.host.api(), {"/visualizer/api/echo", HttpMethod::Post, [](auto& request) {
                                          return Json{{"bytes", request.body.size()}};
                                      }});
        add_route(served.host.api(),
                  {"/visualizer/api/upload", HttpMethod::Post,
                   [](auto& request) {
                       // Counts only the content of the "file" part. For the 16 MiB image this
                       // gives 16 * MiB, even though the posted body also carries the part head
                       // and the closing boundary.
                       return Json{{"bytes", request.get_file_value("file").content.size()}};
                   },
                   RequestBody::Multipart});
        // A cheap GET that needs no body; expect_still_serving uses it after each refusal.
        add_route(served.host.api(), {"/visualizer/api/poll", HttpMethod::Get, [](auto&) {
                                          return Json{{"poll", true}};
                                      }});
    }

    // Builds the request line, a Host header with the served port, the caller's headers and the
    // blank line that ends the head. Each extra header must already end in "\r\n".
    std::string head(const std::string& request_line, const std::string& headers = "") const {
        return request_line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.port) +
               "\r\n" + headers + "\r\n";
    }

    // Opens a fresh client connection. A refused request must not take the whole server down with
    // it.
    void expect_still_serving() {
        const auto answer = served.client().Get("/visualizer/api/poll");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }

    ScratchDir scratch;
    ServedHost served{scratch / "ui"};
};

// Opens the only part the upload route reads, named "file". form_end supplies the closing boundary
// that completes the form.
std::string form_part_head() {
    return "--" + BOUNDARY +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"app.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n";
}

std::string form_end() {
    return "\r\n--" + BOUNDARY + "--\r\n";
}

// status is the answer expected before the filler is fully sent. chunked makes both body_start and
// the filler go out in chunked encoding.
struct Oversize {
    const char* name;
    std::string request_line;
    std::string headers;
    std::size_t filler;  // body bytes sent after the head, as far as the server takes them
    bool chunked;
    int status;
    std::string body_start = "";  // sent before the filler
};

void PrintTo(const Oversize& test, std::ostream* out) {
    *out << test.name;
}

class Refused : public LimitedHost, public ::testing::WithParamInterface<Oversize> {};

// The check covers the head, the body prefix and the filler, in that order, on one raw connection.
TEST_P(Refused, BeforeTheWholeRequestIsTaken) {
    served.start();
    const Oversize& test = GetParam();
    RawHttp connection(served.port);
    connection.send(head(test.request_line, test.headers));
    // When chunked, the prefix is sent as a single chunk with its size in hex. For example, a
    // 10-byte prefix goes out as "a\r\n", the bytes, then "\r\n".
    if (!test.body_start.empty()) {
        std::ostringstream chunk;
        chunk << std::hex << test.body_start.size() << "\r\n" << test.body_start << "\r\n";
        connection.send(test.chunked ? chunk.str() : test.body_start);
    }
    // send_filler returns how many filler bytes went in before the server stopped taking them.
    const std::size_t sent = test.chunked ? connection.send_filler(test.filler, true)
                                          : connection.send_filler(test.filler);
    EXPECT_EQ(connection.status(), test.status);
    // The head-only cases send no filler, so there is no partial count to compare.
    if (test.filler > 0) {
        EXPECT_LT(sent, test.filler) << "the whole body went in first";
    }
    // After refusing, the server must drop the connection rather than keep reading the rest.
    EXPECT_TRUE(connection.closed_within(5s));
    expect_still_serving();
}

std::string many_headers(std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) lines += "X-H" + std::to_string(i) + ": v\r\n";
    return lines;
}

const std::string MULTIPART = "Content-Type: multipart/form-data; boundary=" + BOUNDARY + "\r\n";

// The three head cases expect 431. Bodies past a route's limit expect 413, whether announced by
// Content-Length or only found while reading chunks. A POST to a static page gets 405 before its
// body is read.
INSTANTIATE_TEST_SUITE_P(
    LimitedHost, Refused,
    ::testing::Values(
        Oversize{"TwoHundredThousandHeaders", "GET /", many_headers(200'000), 0, false, 431},
        Oversize{"HeaderOf100KiB", "GET /", "X-Long: " + std::string(100 * 1024, 'a') + "\r\n", 0,
                 false, 431},
        Oversize{"RequestLineOf1MiB", "GET /" + std::string(MiB, 'a'), "", 0, false, 431},
        Oversize{"JsonDeclared300MB", "POST /visualizer/api/echo", "Content-Length: 300000000\r\n",
                 300 * MB, false, 413},
        Oversize{"JsonChunkedPastItsLimit", "POST /visualizer/api/echo",
                 "Transfer-Encoding: chunked\r\n", 300 * MB, true, 413},
        Oversize{"UploadDeclared300MB", "POST /visualizer/api/upload",
                 MULTIPART + "Content-Length: 300000000\r\n", 300 * MB, false, 413},
        Oversize{"UploadChunkedPastItsLimit", "POST /visualizer/api/upload",
                 MULTIPART + "Transfer-Encoding: chunked\r\n", 300 * MB, true, 413,
                 form_part_head()},
        Oversize{"BodyToAPageDeclared300MB", "POST /index.html", "Content-Length: 300000000\r\n",
                 300 * MB, false, 405}),
    [](const ::testing::TestParamInfo<Oversize>& test) { return std::string(test.param.name); });

// What the UI sends stays well inside the limits: settings, and firmware images.
TEST_F(LimitedHost, TakesBodiesWithinTheirLimits) {
    served.start();
    // A body of exactly JSON_BODY_LIMIT bytes is taken in full, so the limit itself is allowed.
    const std::string json(JSON_BODY_LIMIT, 'j');
    const auto echoed = served.client().Post("/visualizer/api/echo", json, "application/json");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 200);
    EXPECT_EQ(Json::parse(echoed->body)["bytes"], JSON_BODY_LIMIT);

    const std::size_t image = 16 * MiB;
    // The upload limit must hold the 16 MiB image plus the part head and the end boundary around
    // it.
    const std::string body = form_part_head() + std::string(image, '\x5a') + form_end();
    auto client = served.client();
    const auto uploaded =
        client.Post("/visualizer/api/upload", body, "multipart/form-data; boundary=" + BOUNDARY);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->status, 200);
    EXPECT_EQ(Json::parse(uploaded->body)["bytes"], image);
}

// Connections that send nothing, or a byte a second, each hold a thread of their own and
// nobody else's.
TEST_F(LimitedHost, IdleAndSlowClientsHoldUpNobody) {
    served.start();
    std::vector<std::unique_ptr<RawHttp>> idle;
    // Fifty connections that never send a byte.
    for (int i = 0; i < 50; ++i) idle.push_back(std::make_unique<RawHttp>(served.port));
    std::vector<std::unique_ptr<RawHttp>> slow;
    for (int i = 0; i < 10; ++i) slow.push_back(std::make_unique<RawHttp>(served.port));
    std::atomic<bool> done{false};
    // Sends the poll request one byte per second to each of the ten slow connections. It sleeps in
    // 100 ms ticks, so setting done stops it within one tick.
    std::thread trickle([&] {
        const std::string request = head("GET /visualizer/api/poll");
        for (std::size_t at = 0; at < request.size() && !done; ++at) {
            for (auto& connection : slow) connection->send(request.substr(at, 1));
            for (int tick = 0; tick < 10 && !done; ++tick) std::this_thread::sleep_for(100ms);
        }
    });
    // Gives the server time to accept all sixty connections before timing starts.
    std::this_thread::sleep_for(300ms);
    // Three polls, 500 ms apart, must each answer in under a second while the idle and slow
    // connections stay open.
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        const auto answer = served.client().Get("/visualizer/api/poll");
        const auto took = Clock::now() - start;
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_LT(took, 1s);
        std::this_thread::sleep_for(500ms);
    }
    // The slow requests may never finish; stopping the trickle lets the thread be joined.
    done = true;
    trickle.join();
}

// A connection whose thread cannot be made is refused at once instead of being served on
// the thread that accepts, which would accept nothing else meanwhile.
TEST_F(LimitedHost, NoThreadForAConnectionRefusesIt) {
    // Shared between the test and the queue factory's lambda, so that clearing it later lets tasks
    // through.
    auto refuse = std::make_shared<std::atomic<bool>>(true);
    // Installed before start, so the server creates its task queue with this factory.
    served.host.api().new_task_queue = [refuse] {
        return new ThreadPerRequest([refuse](std::function<void()> task) {
            // Throws the error that failed thread creation reports.
            if (*refuse)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            // Once refuse is false, each task runs on a detached thread of its own.
            ThreadPerRequest::start_detached(std::move(task));
        });
    };
    // Sleeps 3 s. An answer within 2 s therefore shows this handler never ran on the accepting
    // thread.
    add_route(served.host.api(), {"/visualizer/api/long", HttpMethod::Get, [](auto&) {
                                      std::this_thread::sleep_for(3s);
                                      return Json{{"long", true}};
                                  }});
    served.start();
    RawHttp connection(served.port);
    const auto start = Clock::now();
    connection.send(head("GET /visualizer/api/long"));
    // Waits up to 5 s for the status line, which must be 503.
    EXPECT_EQ(connection.status(5s), 503);
    EXPECT_LT(Clock::now() - start, 2s);
    *refuse = false;
    expect_still_serving();
}

// The whole head must come within its time, however steadily its bytes trickle in.
TEST(RequestLimits, ASlowHeadIsCutAtItsDeadline) {
    // A bare LimitedServer, so the head deadline can be set directly without the API host.
    LimitedServer server;
    RequestLimits limits;
    limits.head_time = 1s;
    server.set_request_limits(limits);
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    const int port = unused_port();
    // listen_here blocks, so it runs on its own thread; the loop below waits until the server is
    // running.
    std::thread serving([&] { server.listen_here("127.0.0.1", port); });
    while (!server.is_running()) std::this_thread::sleep_for(5ms);

    RawHttp connection(port);
    // The head never ends: it has no blank line. Its 133 bytes at 100 ms each would take about 13
    // s, so only the deadline can end it.
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 's');
    const auto start = Clock::now();
    std::size_t at = 0;
    // Stops when the server refuses more bytes or after 4 s, whichever comes first.
    while (at < request.size() && connection.send(request.substr(at, 1)) &&
           Clock::now() - start < 4s) {
        ++at;
        std::this_thread::sleep_for(100ms);
    }
    // 408 must arrive, and under 3 s in total, so the cut happens near the 1 s deadline and not
    // after the loop's 4 s cap.
    EXPECT_EQ(connection.status(1s), 408);
    EXPECT_LT(Clock::now() - start, 3s);
    // Stops the listener so that the serving thread returns and can be joined.
    server.stop();
    serving.join();
}

}  // namespace
