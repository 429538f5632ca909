/*
 * Runs the served host over real HTTP on loopback and checks what a browser or curl would see.
 * HostedUi writes a UI folder into a scratch directory, with a file beside it that must stay
 * unreachable. It registers REST routes on the host's api before starting it and sends raw
 * requests through send. Parameterized suites drive paths, methods, declared body types and origin
 * headers through that fixture. Standalone tests build their own ServedHost to check that a
 * stopped server frees its port and that requests run concurrently.
 */
#include "restapi/api_frame.hpp"
#include "shell/free_port.hpp"
#include "support/captured_log.hpp"
#include "support/eventually.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Creates the parent folders first so nested files such as assets/app.css can be written; binary
// mode keeps the bytes exactly as given.
void write_file(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// A UI folder with an entry page, a script, a folder of assets and, beside the folder, a file
// that must never be served; REST routes answering GET only, POST only, echoing a JSON body,
// taking an upload, and failing.
class HostedUi : public testing::Test {
  protected:
    // served is built on scratch / "ui", so scratch must stay declared before served; the files
    // exist and the routes are added before start().
    HostedUi() : served(scratch / "ui") {
        write_file(scratch / "ui" / "index.html", "<html>entry page</html>");
        write_file(scratch / "ui" / "main.js", "const cfg = {server_port:6969};");
        write_file(scratch / "ui" / "assets" / "app.css", "body{}");
        // Lies beside the UI folder, not in it; every Hosting case checks that its text appears in
        // no body.
        write_file(scratch / "secret.txt", "outside the UI");
        auto& api = served.host.api();
        // probe answers GET only and flash POST only, so the path cases can check what the other
        // method gets on each.
        add_route(api, {"/visualizer/api/probe", HttpMethod::Get, [](auto&) {
                            return Json{{"probe", true}};
                        }});
        add_route(api, {"/visualizer/api/flash", HttpMethod::Post, [](auto&) {
                            return Json{{"flash", true}};
                        }});
        // The tests expect 400 for an empty or malformed body here, whatever type is declared.
        add_route(api, {"/visualizer/api/echo", HttpMethod::Post,
                        [](const httplib::Request& request) { return read_json_body(request); }});
        // Declared Multipart, unlike echo, so the form's file part can be read with
        // get_file_value.
        add_route(api, {"/visualizer/api/upload", HttpMethod::Post,
                        [](const httplib::Request& request) {
                            return Json{{"file", request.get_file_value("file").content}};
                        },
                        RequestBody::Multipart});
        // Throws on every call; the tests expect a 500 whose body carries the exception's text.
        add_route(api, {"/visualizer/api/fail", HttpMethod::Get,
                        [](auto&) -> Json { throw std::runtime_error("board on fire"); }});
        served.start();
    }

    // Builds the request by hand so any method name and a still percent-encoded path reach the
    // server as written; Content-Type is set only when given, so the default sends none.
    httplib::Result send(const std::string& method, const std::string& path,
                         const httplib::Headers& headers = {}, const std::string& body = "",
                         const std::string& content_type = "") {
        httplib::Request request;
        request.method = method;
        request.path = path;
        request.headers = headers;
        request.body = body;
        if (!content_type.empty()) request.set_header("Content-Type", content_type);
        auto client = served.client();
        return client.send(request);
    }

    ScratchDir scratch;
    ServedHost served;
};

struct HostingCase {
    std::string method;
    std::string path;
    int status;
    std::string body_part;  // a part of the expected body, empty: not checked
    // Names a failing case by method and path in gtest's output.
    friend void PrintTo(const HostingCase& c, std::ostream* os) {
        *os << c.method << " " << c.path;
    }
};

class Hosting : public HostedUi, public testing::WithParamInterface<HostingCase> {};

TEST_P(Hosting, AnswersLikeTheSinglePageHost) {
    const auto& c = GetParam();
    auto result = send(c.method, c.path);
    // Stops before dereferencing a result that carries no response.
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status) << c.method << " " << c.path;
    if (!c.body_part.empty()) {
        EXPECT_NE(result->body.find(c.body_part), std::string::npos);
    }
    EXPECT_EQ(result->body.find("outside the UI"), std::string::npos);
}

// Unknown GET paths, even under /visualizer/api or with encoded CR or LF, answer the entry page as
// client routes; a bare folder is 404; parent references, plain, encoded or after a folder, are
// 404; a method nothing takes is 405.
INSTANTIATE_TEST_SUITE_P(
    Paths, Hosting,
    testing::Values(HostingCase{"GET", "/", 200, "entry page"},
                    HostingCase{"GET", "/some/client/route", 200, "entry page"},
                    HostingCase{"GET", "/main.js", 200, "server_port:6969"},
                    HostingCase{"GET", "/assets/app.css", 200, "body{}"},
                    HostingCase{"GET", "/assets", 404, ""}, HostingCase{"GET", "/assets/", 404, ""},
                    HostingCase{"GET", "/../secret.txt", 404, ""},
                    HostingCase{"GET", "/%2e%2e/secret.txt", 404, ""},
                    HostingCase{"GET", "/assets/../../secret.txt", 404, ""},
                    HostingCase{"GET", "/client%0d%0aroute", 200, "entry page"},
                    HostingCase{"GET", "/visualizer/api/nothing%0a", 200, "entry page"},
                    HostingCase{"POST", "/client%0aroute", 405, ""},
                    HostingCase{"GET", "/visualizer/api/nothing", 200, "entry page"},
                    HostingCase{"POST", "/visualizer/api/nothing", 405, ""},
                    HostingCase{"GET", "/visualizer/api/flash", 200, "entry page"},
                    HostingCase{"POST", "/visualizer/api/flash", 200, "\"flash\":true"},
                    HostingCase{"GET", "/visualizer/api/probe", 200, "\"probe\":true"},
                    HostingCase{"POST", "/visualizer/api/probe", 405, ""},
                    HostingCase{"PUT", "/", 405, ""},
                    HostingCase{"DELETE", "/visualizer/api/probe", 405, ""},
                    HostingCase{"PATCH", "/visualizer/api/flash", 405, ""}));

TEST_F(HostedUi, SendsFilesWithTheirContentType) {
    auto client = served.client();
    EXPECT_EQ(client.Get("/main.js")->get_header_value("Content-Type"),
              "text/javascript; charset=utf-8");
    EXPECT_EQ(client.Get("/")->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(client.Get("/visualizer/api/probe")->get_header_value("Content-Type"),
              "application/json");
}

// The JSON is sent as text/plain yet echoed back parsed; an empty body and broken JSON both give
// 400, and a thrown exception gives 500 with its message.
TEST_F(HostedUi, ReadsJsonWhateverTheContentTypeAndRefusesUnreadableBodies) {
    auto echoed =
        send("POST", "/visualizer/api/echo", {}, R"({"comPort":"/dev/ttyACM0"})", "text/plain");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 200);
    EXPECT_EQ(Json::parse(echoed->body)["comPort"], "/dev/ttyACM0");
    EXPECT_EQ(send("POST", "/visualizer/api/echo", {}, "")->status, 400);
    EXPECT_EQ(send("POST", "/visualizer/api/echo", {}, "{not json", "application/json")->status,
              400);
    auto failed = send("GET", "/visualizer/api/fail");
    EXPECT_EQ(failed->status, 500);
    EXPECT_NE(failed->body.find("board on fire"), std::string::npos);
}

// A path cannot add a record of its own to the run log nor reach the terminal that shows the
// console log.
TEST_F(HostedUi, LogsRequestPathsWithControlCharactersEscaped) {
    CapturedLog log;
    // Decodes to ESC [2J, CR LF and text shaped like a whole access-log record for /forged.
    auto result = send("GET", "/x%1b[2J%0d%0a127.0.0.1%20-%20%22GET%20/forged%20HTTP/1.1%22%20200");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // The expected record shows ESC, CR and LF as \x1b, \r and \n inside one line that ends with
    // the real request's status.
    const std::string record =
        R"(127.0.0.1 - "GET /x\x1b[2J\r\n127.0.0.1 - "GET /forged HTTP/1.1" 200 HTTP/1.1" 200)"
        "\n";
    // Polled, since the record may be written after the response has reached the client.
    EXPECT_TRUE(eventually([&] { return log.text().find(record) != std::string::npos; }))
        << log.text();
    EXPECT_EQ(log.text().find('\x1b'), std::string::npos);
    EXPECT_EQ(log.text().find("\n127.0.0.1 - \"GET /forged"), std::string::npos);
}

// Browsers and curl declare bodies as they please (curl -d says url-encoded); a JSON resource
// reads the bytes whatever the declaration, at any size.
class DeclaredBodyType : public HostedUi, public testing::WithParamInterface<std::string> {};

TEST_P(DeclaredBodyType, LargeJsonBodyIsReadAsJson) {
    // 9 × 1024 = 9216 bytes of 'x' make the body large.
    const std::string text(9 * 1024, 'x');
    // The plus value holds '+', '&' and '=', which form-decoding would turn into a space and field
    // separators, so an equal round trip shows the bytes were read as JSON.
    const std::string body = Json{{"cfg", text}, {"plus", "a+b&c=d"}}.dump();
    auto echoed = send("POST", "/visualizer/api/echo", {}, body, GetParam());
    ASSERT_TRUE(echoed) << httplib::to_string(echoed.error());
    ASSERT_EQ(echoed->status, 200) << echoed->body;
    EXPECT_EQ(Json::parse(echoed->body), Json::parse(body));
}

// Covers the url-encoded type curl -d sends and multipart with and without a boundary, none of
// which the body matches.
INSTANTIATE_TEST_SUITE_P(ContentTypes, DeclaredBodyType,
                         testing::Values("application/x-www-form-urlencoded", "multipart/form-data",
                                         "multipart/form-data; boundary=----x", "text/plain",
                                         "application/json"));

// A real multipart form still reaches the upload route's file part intact, trailing newline
// included.
TEST_F(HostedUi, UploadResourcesStillTakeMultipartForms) {
    auto result = served.client().Post(
        "/visualizer/api/upload",
        httplib::MultipartFormDataItems{{"file", "sensorStart\n", "job.cfg", "text/plain"}});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(Json::parse(result->body)["file"], "sensorStart\n");
}

struct OriginCase {
    std::string method;
    std::string path;
    httplib::Headers headers;
    int status;
    std::string allow_origin;  // expected Access-Control-Allow-Origin, empty: none
    friend void PrintTo(const OriginCase& c, std::ostream* os) {
        *os << c.method << " " << c.path;
        for (const auto& [name, value] : c.headers) *os << " " << name << "=" << value;
    }
};

class CrossOrigin : public HostedUi, public testing::WithParamInterface<OriginCase> {};

TEST_P(CrossOrigin, AdmitsOnlyLocalPages) {
    const auto& c = GetParam();
    auto result = send(c.method, c.path, c.headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    // An empty expectation also checks the header is absent, since get_header_value then gives an
    // empty string.
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), c.allow_origin);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CrossOrigin,
    testing::Values(
        OriginCase{"GET", "/visualizer/api/probe", {}, 200, ""},
        OriginCase{"GET",
                   "/visualizer/api/probe",
                   {{"Origin", "http://localhost:5173"}},
                   200,
                   "http://localhost:5173"},
        OriginCase{"POST",
                   "/visualizer/api/flash",
                   {{"Origin", "http://127.0.0.1:6969"}},
                   200,
                   "http://127.0.0.1:6969"},
        OriginCase{"POST", "/visualizer/api/flash", {{"Origin", "http://evil.example"}}, 403, ""},
        OriginCase{"GET", "/visualizer/api/probe", {{"Origin", "null"}}, 403, ""},
        OriginCase{"GET", "/visualizer/api/probe", {{"Sec-Fetch-Site", "cross-site"}}, 403, ""},
        OriginCase{"GET", "/visualizer/api/probe", {{"Sec-Fetch-Site", "same-origin"}}, 200, ""},
        OriginCase{"GET", "/", {{"Host", "rebound.evil.example"}}, 403, ""},
        OriginCase{"GET",
                   "/visualizer/api/probe",
                   {{"Host", "rebound.evil.example"}, {"Origin", "http://rebound.evil.example"}},
                   403,
                   ""},
        OriginCase{"GET", "/", {{"Origin", "http://evil.example"}}, 200, ""},
        OriginCase{"OPTIONS",
                   "/visualizer/api/flash",
                   {{"Origin", "http://localhost:3000"},
                    {"Access-Control-Request-Method", "POST"},
                    {"Access-Control-Request-Headers", "content-type"}},
                   204,
                   "http://localhost:3000"},
        OriginCase{"OPTIONS",
                   "/visualizer/api/flash",
                   {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}},
                   403,
                   ""}));

// An IPv6 loopback origin passes the preflight, whose answer repeats the requested headers
// verbatim and lists POST among the methods.
TEST_F(HostedUi, PreflightAdmitsAnyMethodAndRequestedHeaders) {
    auto result = send("OPTIONS", "/visualizer/api/echo",
                       {{"Origin", "http://[::1]:8080"},
                        {"Access-Control-Request-Method", "POST"},
                        {"Access-Control-Request-Headers", "content-type, x-custom"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Headers"), "content-type, x-custom");
    EXPECT_NE(result->get_header_value("Access-Control-Allow-Methods").find("POST"),
              std::string::npos);
}

// The next start probes the port as free and can listen on it again although the connections
// that the server closed still linger.
TEST(Restart, ThePortOfAStoppedServerIsFreeAgain) {
    ScratchDir scratch;
    int port = 0;
    {
        // Scoped so the host is gone before its port is probed.
        ServedHost served(scratch / "ui");
        served.start();
        port = served.port;
        auto client = served.client();
        for (int i = 0; i < 3; ++i) {
            // Connection: close has the server close each connection itself.
            EXPECT_TRUE(client.Get("/", {{"Connection", "close"}}));
        }
    }
    EXPECT_FALSE(is_port_in_use(port));
}

TEST(RequestThreads, ALongRequestDoesNotHoldUpAnother) {
    ScratchDir scratch;
    ServedHost served(scratch / "ui");
    // The poll handler fulfils this promise; the long handler waits on a shared copy of its
    // future.
    std::promise<void> second_arrived;
    auto arrived = second_arrived.get_future().share();
    add_route(served.host.api(),
              {"/visualizer/api/long", HttpMethod::Get, [arrived](auto&) {
                   // Waits at most 5 s; if requests ran one at a time, poll could only be served
                   // after this returned, and overlapped would be false.
                   return Json{{"overlapped", arrived.wait_for(5s) == std::future_status::ready}};
               }});
    add_route(served.host.api(), {"/visualizer/api/poll", HttpMethod::Get, [&](auto&) {
                                      // set_value may be called once only; a second poll would
                                      // throw std::future_error.
                                      second_arrived.set_value();
                                      return Json{{"poll", true}};
                                  }});
    served.start();
    auto long_request =
        std::async(std::launch::async, [&] { return served.client().Get("/visualizer/api/long"); });
    // Gives the long request time to reach its handler before the poll is sent.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(served.client().Get("/visualizer/api/poll")->status, 200);
    auto result = long_request.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(Json::parse(result->body)["overlapped"], true);
}

}  // namespace
