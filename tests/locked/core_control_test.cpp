// The core control resources through real HTTP, on the virtual board. The core start also
// starts the push server on its fixed port, hence the lock.
#include "restapi/core_control.hpp"
#include "const_parameters.hpp"
#include "restapi/backend_state.hpp"
#include "restapi/route_table.hpp"
#include "support/board_sim.hpp"
#include "support/eventually.hpp"
#include "support/push_client.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"
#include "support/small_disk.hpp"
#include "visualizer_core.hpp"
#include "websocket_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// This marker closes each frame-data log when its capture ends.
const std::string END_MARKER = "\n\n<-----------------[ DATA CAPTURE END ]----------------->\n\n";

using test_profiles::SHORT_CONFIG;

// What board-sim reports for "version".
const std::string PROMPT = "radarDemo:/>";
// This is the report as the board sends it. It has six "label : value" lines, which become the six
// entries of "versions", followed by the demo name, which has no colon.
const std::string BOARD_VERSION_REPORT =
    "Platform : MRX77 radar evaluation board\r\n"
    "Board Version : Rev B\r\n"
    "SDK Version : 4.6.1.0\r\n"
    "Firmware Version : 1.4.2\r\n"
    "RF Calibration : ATE calibration valid\r\n"
    "Build : board-sim\r\n"
    "mrx77_compressed_fft_Demo\r\n";
// This is the report as the log header records it. The same six lines have their breaks shifted:
// the text starts with "\n", each line ends with "\r", and the demo-name line is absent.
const std::string BOARD_VERSION_TEXT =
    "\nPlatform : MRX77 radar evaluation board\r"
    "\nBoard Version : Rev B\r"
    "\nSDK Version : 4.6.1.0\r"
    "\nFirmware Version : 1.4.2\r"
    "\nRF Calibration : ATE calibration valid\r"
    "\nBuild : board-sim\r";

std::string log_header(const std::string& version, const std::string& config) {
    // Each marker stands between two blank lines. The header ends with the capture-start marker,
    // so logged replies follow it directly.
    auto marker = [](const char* text) { return std::string("\n\n") + text + "\n\n"; };
    return marker("<----------------[ VERSION INFO START ]---------------->") + version +
           marker("<-----------------[ VERSION INFO END ]----------------->") +
           marker("<-------------[ CONFIGURATION INFO START ]------------->") + config +
           marker("<--------------[ CONFIGURATION INFO END ]-------------->") +
           marker("<----------------[ DATA CAPTURE START ]---------------->");
}

class CoreControl : public ::testing::Test {
  protected:
    void SetUp() override {
        build_api(server);
        // Binding to any free port on loopback lets the tests run without a fixed HTTP port. The
        // fixed port belongs to the push server.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        listener = std::thread([this] { server.listen_after_bind(); });
        // Waiting until the server runs keeps the first request from racing the listener thread.
        ASSERT_TRUE(eventually([&] { return server.is_running(); }));
    }

    void TearDown() override {
        // The core is stopped first so it cannot outlive the HTTP server it was started through.
        _stop_visualizer_core();
        server.stop();
        listener.join();
    }

    Json post(const std::string& path, const Json& body) {
        auto result = client().Post("/visualizer/api/" + path, body.dump(), "text/plain");
        EXPECT_TRUE(result);
        if (!result) return nullptr;
        last_status = result->status;
        // The body is parsed only for 200 answers; any other status gives null, and `last_status`
        // tells the tests which one it was. Unlike `post`, `get` parses the body whatever the
        // status.
        return result->status == 200 ? Json::parse(result->body) : Json(nullptr);
    }

    Json get(const std::string& path) {
        auto result = client().Get("/visualizer/api/" + path);
        EXPECT_TRUE(result);
        if (!result) return nullptr;
        last_status = result->status;
        return Json::parse(result->body);
    }

    httplib::Client client() {
        httplib::Client http("127.0.0.1", port);
        // A new client is made for each request, with a read timeout of 30 seconds.
        http.set_read_timeout(30s);
        return http;
    }

    // `logging` is a Json so that tests can also pass a string such as "yes".
    Json cfg_params(const std::string& com_port, Json logging = false) {
        return {{"comPort", com_port},
                {"baudRate", 921600},
                {"dataLoggingEnabled", logging},
                {"profileConfiguration", "fft_1x_mode_ddm"}};
    }

    std::vector<std::filesystem::path> frame_logs() {
        std::vector<std::filesystem::path> logs;
        if (!std::filesystem::exists("temp")) return logs;
        for (const auto& entry : std::filesystem::directory_iterator("temp")) {
            if (entry.path().filename().string().starts_with("frameData_"))
                logs.push_back(entry.path());
        }
        // The logs are sorted by name, and the tests take the first in name order as the earlier
        // log.
        std::sort(logs.begin(), logs.end());
        return logs;
    }

    ScratchDir dir;
    // The member order matters: the scratch directory exists before it becomes the working
    // directory, and the board is created in it afterwards.
    WorkingDirectory cwd{dir.path()};
    BoardSim board{dir.path(), "board-cli", {"--mode", "cli"}};
    httplib::Server server;
    std::thread listener;
    int port = 0;
    int last_status = 0;
};

TEST_F(CoreControl, PortThatCannotBeOpenedAndCoreThatHasEnded) {
    // A regular file of that name must not pass for a port.
    std::ofstream("dump").close();
    // The core's port for "COMx" is "dump". A regular file by that name exists, yet the start must
    // still report the connection failure.
    Json answer = post("startBackendServerCore", {{"cfg_params", cfg_params("COMx")}});
    EXPECT_EQ(answer, Json({{"response", "Failed to connect serial port on COMx."}}));
    {
        std::lock_guard lock(backend_state().mutex);
        ASSERT_TRUE(backend_state().WS);
        // The push server keeps running even though the core failed to start.
        EXPECT_TRUE(backend_state().WS->running());
        ASSERT_TRUE(backend_state().VS_CORE);
        EXPECT_EQ(backend_state().VS_CORE->com_port, "dump");
    }

    // The ended core stays in the slot and is not replaced.
    answer = post("vs-core/send-config", {{"cfg_params", cfg_params("COMx")}});
    EXPECT_EQ(answer, Json({{"versions", nullptr},
                            {"config_parameters", nullptr},
                            {"error_msg", "Failed to connect serial port on COMx."}}));
    // With no working core, a command to the device fails with the generic server-side message.
    answer = post("send-to-device", {{"cmd_to_device", "sensorStop\n"}, {"synchonized_send", 0}});
    EXPECT_EQ(answer, Json({{"response", "Device Command Failed! Error on Server side"}}));

    EXPECT_EQ(get("stopBackendServerCore"), Json({{"response", ""}}));
    testing::internal::CaptureStdout();
    // Stopping again still answers with an empty response and prints the stopping line.
    EXPECT_EQ(get("stopBackendServerCore"), Json({{"response", ""}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stopping VS Core\n");
}

TEST_F(CoreControl, StartAnswersPlatformTextsForUnreadableParameters) {
    Json answer = post("startBackendServerCore",
                       {{"cfg_params", {{"comPort", board.link()}, {"baudRate", "fast"}}}});
    // The failure text names the parameter that could not be read: "baudRate" when its value is
    // "fast", and "comPort" when it is missing.
    EXPECT_NE(answer["response"].get<std::string>().find("baudRate"), std::string::npos);
    answer = post("startBackendServerCore", {{"cfg_params", {{"baudRate", 115200}}}});
    EXPECT_NE(answer["response"].get<std::string>().find("comPort"), std::string::npos);
    answer = post("startBackendServerCore", Json::object());
    EXPECT_NE(answer["response"].get<std::string>(), "");
}

TEST_F(CoreControl, BuiltInProfileIsEchoedAndTheBoardsRepliesAreLogged) {
    Json params = cfg_params(board.link(), true);
    // The baud rate is also accepted as a string.
    params["baudRate"] = "921600";
    EXPECT_EQ(post("startBackendServerCore", {{"cfg_params", params}}), Json({{"response", ""}}));
    // The push client connects only after the start, because the start is what opens the push
    // server.
    PushClient push(constants::SERVER_IP, constants::WEBSOCKET_PORT);

    Json answer = post("vs-core/send-config", {{"cfg_params", params}});
    ASSERT_EQ(last_status, 200);
    EXPECT_EQ(answer["versions"][0],
              Json({{"label", "Platform"}, {"value", "MRX77 radar evaluation board"}}));
    EXPECT_EQ(answer["versions"].size(), 6u);
    EXPECT_TRUE(answer["config_parameters"].is_object());
    EXPECT_EQ(answer["error_msg"], nullptr);

    std::vector<Json> echo;
    while (auto message = push.next(1000ms)) echo.push_back(*message);
    // The board's replies to the configuration are pushed back as "config_output" messages, 23 of
    // them for this profile. The line after "sensorStop" carries an extra blank line.
    ASSERT_EQ(echo.size(), 23u);
    EXPECT_EQ(echo[1], Json({{"config_output", "% Configuration Start\n"}}));
    EXPECT_EQ(echo[3], Json({{"config_output", "sensorStop\n\n"}}));
    EXPECT_EQ(echo[21], Json({{"config_output", "% Configuration End\n"}}));

    answer = post("send-to-device", {{"cmd_to_device", "sensorStop\n"}, {"synchonized_send", 0}});
    EXPECT_EQ(answer, Json({{"response", "sensorStop\r\nDone\r\nradarDemo:/>"}}));
    EXPECT_EQ(get("stopBackendServerCore"), Json({{"response", ""}}));

    auto logs = frame_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].filename().string().starts_with("frameData_"));
    // The log holds the header with the generated configuration, then the reply to sensorStop,
    // then the end marker written when the core stopped.
    EXPECT_EQ(file_content(logs[0]),
              log_header(BOARD_VERSION_TEXT, VisualizerCore::generate_config("fft_1x_mode_ddm")) +
                  "sensorStop\r\nDone\r\nradarDemo:/>" + END_MARKER);
}

// A new log path ends the capture in the previous log at once.
TEST_F(CoreControl, EachNewLogTakesTheDataFromThePreviousOne) {
    // Each send-config that has logging enabled starts a new log, so two requests make two logs.
    Json body = {{"cfg_params", cfg_params(board.link(), "yes")}, {"cfg_bypass", SHORT_CONFIG}};
    post("vs-core/send-config", body);
    post("send-to-device", {{"cmd_to_device", "first\n"}, {"synchonized_send", false}});
    post("vs-core/send-config", body);
    post("send-to-device", {{"cmd_to_device", "second\n"}, {"synchonized_send", false}});
    get("stopBackendServerCore");

    auto logs = frame_logs();
    ASSERT_EQ(logs.size(), 2u);
    std::string header = log_header(BOARD_VERSION_TEXT, SHORT_CONFIG);
    // The second request's version query and configuration still went to the first log.
    std::string second_request_replies = "version\r\n" + BOARD_VERSION_REPORT + "Done\r\n" + PROMPT;
    std::istringstream lines(SHORT_CONFIG);
    // Each line of the short configuration comes back echoed, followed by "Done" and the prompt.
    for (std::string line; std::getline(lines, line);)
        second_request_replies += line + "\r\nDone\r\n" + PROMPT;
    EXPECT_EQ(file_content(logs[0]),
              header + "first\r\nDone\r\n" + PROMPT + second_request_replies + END_MARKER);
    EXPECT_EQ(file_content(logs[1]), header + "second\r\nDone\r\n" + PROMPT + END_MARKER);
}

TEST_F(CoreControl, ConfigurationSourcesInTheirOrder) {
    // The file mixes "\r\n", a lone "\r" and "\n" line ends. The stored configuration uses "\n"
    // throughout.
    std::ofstream("windows.cfg", std::ios::binary)
        << "channelCfg 15 15 0 0 0\r\nprofileCfg 0 77 7 7 20.81 0 0 8.883 0 "
           "256 30000 0 0 36\rframeCfg 0 5 128 0 256 50 1 0\ncompressionCfg -1 1 0 0.5 "
           "8\r\nprocChainCfg 1 0 530 0 1\r\n";
    Json params = cfg_params(board.link());

    post("vs-core/send-config", {{"cfg_params", params}, {"cfg_File", "windows.cfg"}});
    EXPECT_EQ(last_status, 200);
    EXPECT_EQ(backend_state().VS_CORE->config(),
              "channelCfg 15 15 0 0 0\nprofileCfg 0 77 7 7 20.81 0 0 8.883 0 256 "
              "30000 0 0 36\nframeCfg 0 5 128 0 256 50 1 0\ncompressionCfg -1 1 0 0.5 "
              "8\nprocChainCfg 1 0 530 0 1\n");

    // An empty bypass still wins, and cannot be analysed.
    post("vs-core/send-config",
         {{"cfg_params", params}, {"cfg_File", "windows.cfg"}, {"cfg_bypass", ""}});
    // A configuration that is given but empty, a file that does not exist, and parameters without
    // a baud rate all end with 500.
    EXPECT_EQ(last_status, 500);
    post("vs-core/send-config", {{"cfg_params", params}, {"cfg_File", "missing.cfg"}});
    EXPECT_EQ(last_status, 500);
    post("vs-core/send-config", {{"cfg_params", {{"comPort", board.link()}}}});
    EXPECT_EQ(last_status, 500);
    auto empty = client().Post("/visualizer/api/vs-core/send-config", "", "application/json");
    ASSERT_TRUE(empty);
    // An empty body is rejected with 400 before any parameter is read.
    EXPECT_EQ(empty->status, 400);
}

TEST_F(CoreControl, BoardWithoutCalibrationGetsNoConfiguration) {
    BoardSim uncalibrated(dir.path(), "uncalibrated-cli",
                          {"--mode", "cli", "--no-ate-calibration"});
    Json answer = post("vs-core/send-config", {{"cfg_params", cfg_params(uncalibrated.link())}});
    // The board's own message takes the place of the versions, and no configuration is sent or
    // kept.
    EXPECT_EQ(answer, Json({{"versions", "No valid ATE calibration available!"},
                            {"config_parameters", nullptr},
                            {"error_msg", ATE_CALIBRATION_ERROR}}));
    EXPECT_EQ(std::string(ATE_CALIBRATION_ERROR),
              "Valid ATE Calibration not available.Please refer to the \"Getting started with "
              "ATE \n" +
                  std::string(43, ' ') +
                  "Calibration\" section in SDK documentation to load the ATE calibration.");
    EXPECT_EQ(backend_state().VS_CORE->config(), "");
}

// A stream of a few chirps a frame: the board streams while the test runs, into capture files
// that stay small.
const std::string SMALL_STREAM =
    "channelCfg 15 15 0 0 0\n"
    "profileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 0 0 36\n"
    "frameCfg 0 1 2 0 256 50 1 0\n"
    "compressionCfg -1 1 0 0.5 8\n"
    "procChainCfg 1 0 530 0 1\n"
    "sensorStart\n";

bool core_runs() {
    // The slot is read under the shared lock, because the core may end on its own thread while a
    // test polls.
    std::lock_guard lock(backend_state().mutex);
    return backend_state().VS_CORE && backend_state().VS_CORE->is_alive();
}

// The board pulled off while it streams and its replies are logged: the log keeps what came
// and gets its end marker, the core stops and says why, and a new core on another board works.
TEST_F(CoreControl, BoardUnpluggedWhileLoggingEndsTheLogAndStopsTheCore) {
    std::optional<BoardSim> streaming;
    // The board is started with "--pcap-dir capture". The wait below, for capture/output.pcap to
    // appear, shows the board has begun streaming.
    streaming.emplace(dir.path(), "streaming-cli",
                      std::vector<std::string>{"--mode", "cli", "--pcap-dir", "capture"});
    Json answer = post("vs-core/send-config", {{"cfg_params", cfg_params(streaming->link(), true)},
                                               {"cfg_bypass", SMALL_STREAM}});
    ASSERT_EQ(answer["error_msg"], nullptr) << answer;
    ASSERT_TRUE(eventually([] { return std::filesystem::exists("capture/output.pcap"); }, 5s));
    EXPECT_EQ(post("send-to-device", {{"cmd_to_device", "flushCfg\n"}, {"synchonized_send", 0}}),
              Json({{"response", "flushCfg\r\nDone\r\nradarDemo:/>"}}));

    // The core's output is captured around the unplug, because its reason for stopping is printed
    // rather than answered.
    testing::internal::CaptureStdout();
    streaming->unplug();
    const bool stopped = eventually([] { return !core_runs(); }, 5s);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stopped) << console;
    EXPECT_NE(console.find("Serial port error on " + streaming->link()), std::string::npos)
        << console;
    EXPECT_NE(console.find("Visualizer Core Stopped"), std::string::npos) << console;

    auto logs = frame_logs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = file_content(logs[0]);
    EXPECT_TRUE(log.starts_with(log_header(BOARD_VERSION_TEXT, SMALL_STREAM))) << log;
    // Even after the board is gone, the log ends with the last reply and the end marker.
    EXPECT_TRUE(log.ends_with("flushCfg\r\nDone\r\n" + PROMPT + END_MARKER)) << log;

    EXPECT_EQ(post("send-to-device", {{"cmd_to_device", "version\n"}, {"synchonized_send", 0}}),
              Json({{"response", "Device Command Failed! Error on Server side"}}));
    // After the board is lost, a new core on the other board starts and answers commands.
    EXPECT_EQ(post("startBackendServerCore", {{"cfg_params", cfg_params(board.link())}}),
              Json({{"response", ""}}));
    EXPECT_EQ(post("send-to-device", {{"cmd_to_device", "sensorStop\n"}, {"synchonized_send", 0}}),
              Json({{"response", "sensorStop\r\nDone\r\nradarDemo:/>"}}));
}

// The disk fills up under the frame-data log: what was logged stays, the core stops and the
// console names the reason; once there is room again a new log and core work.
TEST_F(CoreControl, DiskFullUnderTheFrameDataLogStopsTheCoreWithTheReason) {
    // The temp folder, where the frame-data logs are written, is mounted as a 256 KiB disk.
    SmallDisk disk(dir / "temp", 256 * 1024);
    const Json body = {{"cfg_params", cfg_params(board.link(), true)},
                       {"cfg_bypass", SHORT_CONFIG}};
    ASSERT_EQ(post("vs-core/send-config", body)["error_msg"], nullptr);
    ASSERT_EQ(post("send-to-device", {{"cmd_to_device", "flushCfg\n"}, {"synchonized_send", 0}}),
              Json({{"response", "flushCfg\r\nDone\r\nradarDemo:/>"}}));
    disk.fill();

    // The echo of a long line is more than the log's last page still holds.
    testing::internal::CaptureStdout();
    // A 6000-character command is sent; its echo is too large for the room the log still has, so
    // writing it fails.
    post("send-to-device",
         {{"cmd_to_device", std::string(6000, 'a') + "\n"}, {"synchonized_send", 0}});
    const bool stopped = eventually([] { return !core_runs(); }, 5s);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stopped) << console;
    EXPECT_NE(console.find("No space left on device"), std::string::npos) << console;
    auto logs = frame_logs();
    ASSERT_EQ(logs.size(), 1u);
    // Only the beginning of the log is checked, up to the flushCfg reply; no claim is made about
    // how it ends.
    EXPECT_TRUE(file_content(logs[0]).starts_with(log_header(BOARD_VERSION_TEXT, SHORT_CONFIG) +
                                                  "flushCfg\r\nDone\r\n" + PROMPT));

    // A new log cannot even take its header while the disk is full.
    EXPECT_EQ(post("startBackendServerCore", {{"cfg_params", cfg_params(board.link())}}),
              Json({{"response", ""}}));
    auto refused = client().Post("/visualizer/api/vs-core/send-config", body.dump(), "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    EXPECT_NE(refused->body.find("No space left on device"), std::string::npos) << refused->body;
    disk.free_again();
    Json answer = post("vs-core/send-config", body);
    EXPECT_EQ(answer["error_msg"], nullptr) << answer;
    // Once room is freed, a new send-config works and opens a further log.
    EXPECT_GE(frame_logs().size(), 2u);
}

}  // namespace
