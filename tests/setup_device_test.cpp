// The streaming setup through real HTTP, on the virtual board's command port, with the real
// capture terminal (xterm on an X server of the test's own, sudo tcpdump on the loopback
// interface, where the board's address sends nothing).
#include "restapi/setup_device.hpp"

#include "capture_terminal.hpp"
#include "eth_parser/eth_parser.hpp"
#include "restapi/backend_state.hpp"
#include "restapi/core_control.hpp"
#include "restapi/route_table.hpp"
#include "support/board_sim.hpp"
#include "support/eventually.hpp"
#include "support/radar_profiles.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"
#include "support/virtual_display.hpp"
#include "visualizer_core.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using test_profiles::SHORT_CONFIG;

// The same marker serial_interface appends when a capture ends; frame logs under "temp" end with
// it.
const std::string END_MARKER = "\n\n<-----------------[ DATA CAPTURE END ]----------------->\n\n";

// Signal 0 only checks whether the process exists. Only ESRCH counts as gone; any other failure,
// such as EPERM, counts as still running.
bool process_gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

class StreamingSetup : public ::testing::Test {
  protected:
    // "--mode cli" is placed before any caller options. Routes are built before start, so the
    // server never answers without them. Taking options here lets SetupFailures pass each case's
    // options.
    explicit StreamingSetup(std::vector<std::string> board_options = {}) {
        // The capture tool's own user must be able to pass through to ./OutputPcap.
        chmod(dir.path().c_str(), 0711);
        board_options.insert(board_options.begin(), {"--mode", "cli"});
        board = std::make_unique<BoardSim>(dir.path(), "board-cli", board_options);
        build_api(served.host.api());
        served.start();
    }

    // Removing the marker first lets GrowingCapture's loop and other marker watchers end. Then the
    // terminal is joined, the parser is stopped and joined, and the core is stopped. The
    // error_code overload keeps a missing marker from throwing.
    ~StreamingSetup() override {
        std::error_code ignored;
        fs::remove(CAPTURE_MARKER_FILE, ignored);
        if (auto terminal = current_worker(&BackendState::PACKETTERMINAL)) terminal->join();
        if (auto parser = current_worker(&BackendState::ETH_PARSER)) {
            parser->stop_eth(true);
            parser->join();
        }
        _stop_visualizer_core();
    }

    Json body() const { return test_profiles::loopback_setup(board->link(), 921600); }

    // Setup can take long, hence the 120 s read timeout. When no answer comes, the failure is
    // recorded and null is returned.
    Json setup(const Json& request) {
        httplib::Client http = served.client();
        http.set_read_timeout(120, 0);
        auto result =
            http.Post("/visualizer/api/vs-core/setup-device", request.dump(), "text/plain");
        EXPECT_TRUE(result);
        if (!result) return nullptr;
        EXPECT_EQ(result->status, 200);
        return Json::parse(result->body);
    }

    ScratchDir dir;
    // Constructed after dir, so that relative paths such as tmp, OutputPcap and temp resolve
    // inside the scratch folder.
    WorkingDirectory cwd{dir.path()};
    VirtualDisplay display;
    std::unique_ptr<BoardSim> board;
    ServedHost served{fs::path(TEST_BINARY_DIR) / "ui"};
};

// One setup and what it must leave behind.
struct SetupCase {
    std::string name;
    std::vector<std::string> board_options;
    std::function<void(Json& body)> change;
    std::function<void()> prepare;
    // Null means no versions. List means a list whose first entry is the platform label. AteText
    // means the calibration-missing text.
    enum class Versions { Null, List, AteText } versions;
    std::string error;  // a part of "error_msg"; empty: null
    bool config_parameters;
    bool terminal_started;
    bool parser_started;
    std::string core_config;  // what the core keeps as sent
};

void PrintTo(const SetupCase& c, std::ostream* out) {
    *out << c.name;
}

class SetupFailures : public StreamingSetup, public ::testing::WithParamInterface<SetupCase> {
  protected:
    // GetParam works in the constructor of a parameterized fixture, so each case's board options
    // reach BoardSim.
    SetupFailures() : StreamingSetup(GetParam().board_options) {}
};

TEST_P(SetupFailures, AnswerAndStateLeftBehind) {
    const SetupCase& c = GetParam();
    Json request = body();
    // change edits the request; prepare alters the working folder before the call.
    if (c.change) c.change(request);
    if (c.prepare) c.prepare();
    const Json answer = setup(request);

    switch (c.versions) {
        case SetupCase::Versions::Null:
            EXPECT_EQ(answer["versions"], nullptr);
            break;
        case SetupCase::Versions::List:
            EXPECT_EQ(answer["versions"][0],
                      Json({{"label", "Platform"}, {"value", "MRX77 radar evaluation board"}}));
            break;
        case SetupCase::Versions::AteText:
            EXPECT_EQ(answer["versions"], ATE_CALIBRATION_MISSING);
            break;
    }
    if (c.error.empty()) {
        EXPECT_EQ(answer["error_msg"], nullptr);
    } else {
        ASSERT_TRUE(answer["error_msg"].is_string()) << answer.dump();
        EXPECT_NE(answer["error_msg"].get<std::string>().find(c.error), std::string::npos)
            << answer["error_msg"];
    }
    EXPECT_EQ(answer["config_parameters"].is_object(), c.config_parameters) << answer.dump();

    // When a terminal was started, the marker must exist and its process must come up within 10 s.
    auto terminal = current_worker(&BackendState::PACKETTERMINAL);
    EXPECT_EQ(terminal != nullptr, c.terminal_started);
    if (terminal) {
        EXPECT_TRUE(fs::exists(CAPTURE_MARKER_FILE));
        EXPECT_TRUE(eventually([&] { return terminal->processPid().has_value(); }, 10s));
        EXPECT_TRUE(terminal->is_alive());
    }
    auto parser = current_worker(&BackendState::ETH_PARSER);
    EXPECT_EQ(parser != nullptr, c.parser_started);
    if (parser) {
        EXPECT_TRUE(parser->joinable());
    }
    auto core = current_worker(&BackendState::VS_CORE);
    ASSERT_TRUE(core);
    // A failed setup may leave the core stopped; its kept config is compared only while it runs.
    if (core->is_alive()) {
        EXPECT_EQ(core->config(), c.core_config);
    }
}

// A configuration source that fails once the versions were read: neither a configuration
// nor a parser, the capture running.
SetupCase configuration_fails(std::string name, std::string key, std::string value,
                              std::string error) {
    // Erasing cfg_bypass forces the file or profile path. cfg_File sits at the top level of the
    // body, other keys inside cfg_params. The expected result: versions read, an error, no
    // config_parameters, a terminal running, no parser, and an empty core config.
    return {std::move(name),
            {},
            [=](Json& body) {
                body.erase("cfg_bypass");
                Json& target = key == "cfg_File" ? body : body["cfg_params"];
                target[key] = value;
            },
            nullptr,
            SetupCase::Versions::List,
            std::move(error),
            false,
            true,
            false,
            ""};
}

// MarkerCannotBeCreated puts a file where the tmp folder belongs, so setup fails before any worker
// starts. An empty cfg_File is still read as a file and fails. BypassWinsOverFile keeps
// cfg_bypass, so the missing file is never read. A board without calibration answers with the
// calibration text and is configured anyway.
const SetupCase SETUP_CASES[] = {
    {"NoTmpFolderYet",
     {},
     nullptr,
     nullptr,
     SetupCase::Versions::List,
     "",
     true,
     true,
     true,
     SHORT_CONFIG},
    {"SerialPortMissing",
     {},
     [](Json& body) { body["cfg_params"]["comPort"] = "/dev/no-such-port"; },
     nullptr,
     SetupCase::Versions::Null,
     "Failed to connect serial port on /dev/no-such-port.",
     false,
     true,
     false,
     ""},
    {"MarkerCannotBeCreated",
     {},
     nullptr,
     [] { std::ofstream("tmp") << "a file where the folder belongs"; },
     SetupCase::Versions::Null,
     "./tmp/test.sh",
     false,
     false,
     false,
     ""},
    configuration_fails("EmptyFileNameIsNotSkipped", "cfg_File", "", "could not read "),
    configuration_fails("UnreadableFile", "cfg_File", "missing.cfg", "missing.cfg"),
    configuration_fails("UnknownProfileSendsNothing", "profileConfiguration", "no_such_profile",
                        "configuration analysis"),
    {"BypassWinsOverFile",
     {},
     [](Json& body) { body["cfg_File"] = "missing.cfg"; },
     nullptr,
     SetupCase::Versions::List,
     "",
     true,
     true,
     true,
     SHORT_CONFIG},
    {"BoardWithoutCalibrationIsConfiguredAnyway",
     {"--no-ate-calibration"},
     nullptr,
     nullptr,
     SetupCase::Versions::AteText,
     "",
     true,
     true,
     true,
     SHORT_CONFIG},
};

// Keeps the first capture file growing while the marker exists, as a streaming board would,
// so that the first parser is still following it when the next setup comes.
class GrowingCapture {
  public:
    // Appends 64 zero bytes every 100 ms while the marker exists. A failed open, such as before
    // the file exists, is skipped.
    GrowingCapture()
        : thread_([this] {
              const std::string record(64, '\0');
              while (!done_ && fs::exists(CAPTURE_MARKER_FILE)) {
                  const int fd = open("OutputPcap/output.pcap", O_WRONLY | O_APPEND);
                  if (fd >= 0) {
                      EXPECT_EQ(write(fd, record.data(), record.size()), 64);
                      close(fd);
                  }
                  std::this_thread::sleep_for(100ms);
              }
          }) {}
    // Setting done_ ends the loop within one sleep, and the join waits for it.
    ~GrowingCapture() {
        done_ = true;
        thread_.join();
    }

  private:
    // Declared before thread_, so the flag is initialized before the thread starts reading it.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Lists every file in "temp", sorted by path so that the indexes used below are stable.
std::vector<fs::path> frame_logs() {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator("temp")) logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    return logs;
}

TEST_F(StreamingSetup, ASecondSetupReplacesTheWholeChain) {
    Json request = body();
    // Logging turns on a frame log in "temp" for this setup's core.
    request["cfg_params"]["dataLoggingEnabled"] = true;
    ASSERT_EQ(setup(request)["error_msg"], nullptr);
    const auto first_terminal = current_worker(&BackendState::PACKETTERMINAL);
    const auto first_parser = current_worker(&BackendState::ETH_PARSER);
    ASSERT_TRUE(first_terminal && first_parser);
    // Waits for both the capture window's process and the capture file, so the second setup
    // replaces a chain that is fully running.
    ASSERT_TRUE(eventually([&] { return first_terminal->processPid().has_value(); }, 10s));
    const pid_t first_window = *first_terminal->processPid();
    ASSERT_TRUE(eventually([] { return fs::exists("OutputPcap/output.pcap"); }, 15s));
    // The board's reply is the first data of the first log.
    const Json command = {{"cmd_to_device", "sensorStart\n"}, {"synchonized_send", false}};
    EXPECT_TRUE(
        served.client().Post("/visualizer/api/send-to-device", command.dump(), "application/json"));

    std::string printed;
    {
        // Scoped so that its destructor stops the writer before the checks below; while it runs,
        // the first parser keeps following a growing file.
        GrowingCapture growing;
        // The second setup must empty OutputPcap, which removes this file.
        std::ofstream("OutputPcap/leftover") << "of the first capture";
        ASSERT_TRUE(first_parser->is_alive());
        // The map is asked for only now: the first parser, made without the key, has none.
        EXPECT_FALSE(first_parser->range_doppler_enabled());
        request["cfg_params"]["dcmpFrame"] = true;
        request["cfg_params"]["rangeDoppler"] = true;
        // Stdout is captured to count the timestamp lines printed around the first parser's join.
        testing::internal::CaptureStdout();
        const Json second = setup(request);
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(second["error_msg"], nullptr);
        EXPECT_TRUE(second["config_parameters"].is_object());
    }

    // The first parser was stopped, with the time before and after its join.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6})");
    std::istringstream lines(printed);
    int stamps = 0;
    // regex_match returns a bool, so each whole-line stamp adds one.
    for (std::string line; std::getline(lines, line);) stamps += std::regex_match(line, stamp);
    EXPECT_EQ(stamps, 2) << printed;
    EXPECT_FALSE(first_parser->is_alive());
    const auto second_parser = current_worker(&BackendState::ETH_PARSER);
    EXPECT_NE(second_parser, first_parser);
    EXPECT_TRUE(second_parser->is_alive());
    EXPECT_TRUE(second_parser->range_doppler_enabled());

    // The first capture window is gone, a new one captures into an emptied folder.
    EXPECT_FALSE(first_terminal->is_alive());
    // The window's process must be gone, not just the worker object.
    EXPECT_TRUE(process_gone(first_window));
    const auto second_terminal = current_worker(&BackendState::PACKETTERMINAL);
    EXPECT_NE(second_terminal, first_terminal);
    EXPECT_TRUE(eventually([&] { return second_terminal->processPid().has_value(); }, 10s));
    EXPECT_TRUE(second_terminal->is_alive());
    EXPECT_FALSE(fs::exists("OutputPcap/leftover"));

    // The first core ended its log as it stopped; the second logs on.
    const auto logs = frame_logs();
    ASSERT_EQ(logs.size(), 2u);
    // The first log ends with the board's reply and prompt followed by the marker; the second is
    // still open and has no marker yet.
    EXPECT_TRUE(file_content(logs[0]).ends_with("sensorStart\r\nDone\r\nradarDemo:/>" + END_MARKER))
        << file_content(logs[0]);
    EXPECT_FALSE(file_content(logs[1]).ends_with(END_MARKER));
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupFailures, ::testing::ValuesIn(SETUP_CASES),
                         [](const auto& test) { return test.param.name; });

}  // namespace

// Live view is asked for with exactly true; a setup without the key, or with another value,
// streams as by default. It reaches the capture command and the parser alike.
TEST_F(StreamingSetup, LiveViewReachesTheCaptureToolAndTheParserOnlyWhenAskedFor) {
    const std::vector<std::pair<std::optional<Json>, bool>> cases = {
        {std::nullopt, false}, {Json("yes"), false}, {Json(true), true}};
    // Each pass runs a full setup, which replaces the chain from the pass before.
    for (const auto& [value, live] : cases) {
        SCOPED_TRACE(value ? value->dump() : "absent");
        Json request = body();
        if (value) request["cfg_params"]["liveView"] = *value;
        ASSERT_EQ(setup(request)["error_msg"], nullptr);
        const auto terminal = current_worker(&BackendState::PACKETTERMINAL);
        const auto parser = current_worker(&BackendState::ETH_PARSER);
        ASSERT_TRUE(terminal && parser);
        EXPECT_EQ(terminal->liveView, live);
        // Element 4 holds the capture command line, which ends with " -U --immediate-mode" only
        // for live view.
        const std::string command = terminal->terminal_command()[4];
        EXPECT_EQ(command.ends_with(" -U --immediate-mode"), live) << command;
        EXPECT_EQ(parser->live_view(), live);
    }
}
