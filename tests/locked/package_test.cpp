#include "platform/child_process.hpp"
#include "support/eventually.hpp"
#include "support/private_network.hpp"
#include "support/scratch_dir.hpp"
#include "support/ws_test_client.hpp"

#include <httplib.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <ostream>

#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kPackage = fs::path(TEST_BINARY_DIR) / "visualizer.run";
const fs::path kBuiltUi = fs::path(TEST_BINARY_DIR) / "ui";

ProcessResult run_package(const std::vector<std::string>& arguments, const fs::path& where) {
    std::vector<std::string> argv{kPackage.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnOptions options;
    options.capture_output = true;
    options.working_directory = where.string();
    return run_process(argv, options);
}

// Run logs written since `since` (a run in the same second replaces the file of that second).
bool run_log_written_since(fs::file_time_type since) {
    const auto logs = fs::path(TEST_BINARY_DIR) / "logs";
    if (!fs::exists(logs)) return false;
    for (const auto& file : fs::directory_iterator(logs)) {
        if (file.last_write_time() >= since) return true;
    }
    return false;
}

TEST(Package, PrintsTheBannerAfterTheCleanUpStepsAndExits) {
    ScratchDir scratch;
    const auto before = fs::file_time_type::clock::now();
    const auto result = run_package({"--version"}, scratch.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.output.starts_with("Checking for Xterm terminal...\n")) << result.output;
    EXPECT_TRUE(result.output.ends_with("\nZandrel Radio Tool v4.6.1\n")) << result.output;
    // The run log was set up before the command line was read.
    EXPECT_TRUE(run_log_written_since(before));
}

struct ExitCase {
    std::vector<std::string> arguments;
    int status;
    std::string output_part;
    friend void PrintTo(const ExitCase& c, std::ostream* os) {
        for (const auto& argument : c.arguments) *os << argument << " ";
    }
};

class PackageExit : public testing::TestWithParam<ExitCase> {};

TEST_P(PackageExit, EndsWithTheStatusOfItsCommandLine) {
    ScratchDir scratch;
    const auto& c = GetParam();
    const auto result = run_package(c.arguments, scratch.path());
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_NE(result.output.find(c.output_part), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, PackageExit,
    testing::Values(ExitCase{{"--help"}, 0, "Quorvel Input Arguments"},
                    ExitCase{{"--help"}, 0, "Port number for WebSocket"},
                    ExitCase{{"--bogus"}, 2, "Xterm"}, ExitCase{{"--port"}, 2, "Xterm"},
                    ExitCase{{"--skip_browser", "--port", "69x9"}, 1, "Xterm"}));

// A program folder where `logs` cannot be made (a file has that name; as root no folder is
// read-only) ends the start with the reason and a status, not with an abort.
TEST(Package, EndsWithAnErrorWhenItsLogFolderCannotBeMade) {
    ScratchDir scratch;
    const auto program = scratch / "visualizer.run";
    fs::copy_file(kPackage, program);
    scratch.write_text("logs", "not a folder");
    SpawnOptions options;
    options.capture_output = true;
    options.working_directory = scratch.path().string();
    const auto result = run_process({"sh", "-c", "exec \"$0\" --version 2>&1", program}, options);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_NE(result.output.find("Cannot set up the run log: "), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find((scratch / "logs").string()), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Zandrel Radio Tool"), std::string::npos) << result.output;
}

// The package started as a user would, without a browser: it unpacks its UI, finds a port,
// serves the UI and the REST resources, and the Version resource brings up the push channel.
// The package started without a browser from a scratch folder, once it has found its port;
// SIGTERM when it goes. Its console goes to out.txt and err.txt there.
class StartedPackage {
  public:
    explicit StartedPackage(const std::vector<std::string>& arguments) {
        SpawnOptions options;
        options.working_directory = scratch.path().string();
        std::vector<std::string> argv{
            "sh", "-c", "exec \"$0\" --skip_browser \"$@\" >out.txt 2>err.txt", kPackage.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid = spawn_process(argv, options);
        std::smatch found;
        eventually(
            [&] {
                err = file_content(scratch / "err.txt");
                return std::regex_search(err, found, std::regex("Free port found at (\\d+)\n"));
            },
            20s);
        if (!found.empty()) port = std::stoi(found[1]);
    }
    ~StartedPackage() {
        kill(pid, SIGTERM);
        wait_process(pid);
    }
    StartedPackage(const StartedPackage&) = delete;
    StartedPackage& operator=(const StartedPackage&) = delete;

    ScratchDir scratch;
    pid_t pid = -1;
    int port = 0;     // 0 when it never found one
    std::string err;  // its standard error by then
};

TEST(Package, ServesTheUiAndVersion) {
    StartedPackage package({"--websocket_port", "9000"});
    ASSERT_NE(package.port, 0) << package.err;
    const int port = package.port;

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(40, 0);
    ASSERT_TRUE(eventually([&] { return bool(client.Get("/")); }, 5s));
    auto version = client.Get("/visualizer/api/version");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->body,
              R"({"version":"4.6.1","ws_host":"127.0.0.1","ws_port":6974,"error":""})");

    if (fs::exists(kBuiltUi / "index.html")) {
        auto page = client.Get("/some/client/route");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->body, file_content(kBuiltUi / "index.html"));
    }
    const std::string script = file_content(kBuiltUi / "main.js");
    if (script.find("server_port:") != std::string::npos) {
        auto patched = client.Get("/main.js");
        ASSERT_TRUE(patched);
        EXPECT_NE(patched->body.find("server_port:" + std::to_string(port)), std::string::npos);
        // The build tree's own copy stays as it was: the package patched its unpacked one.
        EXPECT_EQ(file_content(kBuiltUi / "main.js"), script);
    }
    EXPECT_EQ(client.Get("/visualizer/api/version", {{"Origin", "http://evil.example"}})->status,
              403);

    EXPECT_TRUE(file_content(package.scratch / "out.txt")
                    .starts_with("Checking for Xterm terminal...\nXterm already installed\n"));
}

// Started with --ip 0.0.0.0, in a network of the test's own where the machine also has the
// address 192.0.2.2: the page under that address reaches the REST resources and the push
// channel, a page of another port does not. (Start-up frees the fixed ports of that network
// only.)
TEST(Package, ThePageUnderTheMachinesOwnAddressReachesRestAndPushChannel) {
    PrivateNetwork network({"192.0.2.2/32"});
    StartedPackage package({"--ip", "0.0.0.0"});
    ASSERT_NE(package.port, 0) << package.err;
    const std::string page = "http://192.0.2.2:" + std::to_string(package.port);
    const std::string other_page = "http://192.0.2.2:" + std::to_string(package.port + 1);

    httplib::Client client("192.0.2.2", package.port);
    client.set_read_timeout(40, 0);
    ASSERT_TRUE(eventually([&] { return bool(client.Get("/")); }, 5s));
    auto version = client.Get("/visualizer/api/version", {{"Origin", page}});
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 200);
    EXPECT_EQ(version->get_header_value("Access-Control-Allow-Origin"), page);
    EXPECT_EQ(client.Get("/visualizer/api/version", {{"Origin", other_page}})->status, 403);

    EXPECT_EQ(WsTestClient(6974, {page, {}}).handshake_status(), 101);
    EXPECT_EQ(WsTestClient(6974, {other_page, {}}).handshake_status(), 403);
}

}  // namespace
