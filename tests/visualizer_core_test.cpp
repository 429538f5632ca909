/*
 * Exercises VisualizerCore against a scripted serial board: configuration profiles sent line by
 * line with echoed pushes, parsing of version replies, command relays with and without waiting for
 * the board to be sending, handing a capture path to the worker, and how the core ends on unplug
 * or with a port name that opens no board. Each fixture builds the core with shortened timings and
 * a WebSocketServer that is never started, so every pushed message stays on its send queue for
 * pushed() to drain. SetUp starts the core and waits until it reports ready. TearDown sets stop
 * before joining.
 */
#include "visualizer_core.hpp"
#include "support/deaf_board.hpp"
#include "support/eventually.hpp"
#include "support/scratch_dir.hpp"
#include "support/scripted_board.hpp"
#include "websocket_server.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace std::chrono_literals;

namespace {

// The separator line that frames the start and end banners in the expected configuration echo.
const std::string RULE = "% ****************************************************************\n";

// Waits shortened for the tests. A field left unset keeps its CoreTimings default; write_wait is
// one, and only the deaf-board test sets it.
CoreTimings short_timings() {
    CoreTimings timings;
    timings.ready_wait = 2000ms;
    timings.line_pause = 10ms;
    timings.reply_wait = 400ms;
    timings.dump_poll = 10ms;
    timings.received_chunk_wait = 150ms;
    return timings;
}

// Splits on '\n' only and drops empty lines, so the blank lines between commands in a generated
// profile are not counted, while a trailing '\r' stays on its line. For example
// "\nsensorStop\n\nflushCfg\n" gives {"sensorStop", "flushCfg"}.
std::vector<std::string> profile_commands(const std::string& profile) {
    std::vector<std::string> commands;
    std::istringstream in(profile);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) commands.push_back(line);
    return commands;
}

// A core on a scripted board, with a push server that is made but never started so the
// messages stay on its queue.
class CoreOnBoard : public ::testing::Test {
  protected:
    // The default responder answers every line with nothing. Subclasses pass their own here, and
    // board is declared first, so it exists before core reads board.device().
    explicit CoreOnBoard(ScriptedBoard::Responder responder =
                             [](const std::string&) { return std::string(); })
        : board(std::move(responder)) {}

    void SetUp() override {
        core.start();
        // A core that never reports ready within eventually's bound ends the test here, before any
        // exchange is tried.
        ASSERT_TRUE(eventually([&] { return core.is_core_ready(); }));
    }

    void TearDown() override {
        core.set_stop(true);
        core.join();
    }

    // Drains with try_get, so it never blocks and returns only what was queued up to the call. The
    // messages are removed, so a later call sees only newer pushes.
    std::vector<Json> pushed() {
        std::vector<Json> messages;
        while (auto message = websocket->data_to_send().try_get()) messages.push_back(*message);
        return messages;
    }

    ScriptedBoard board;
    // Port 0 is never bound, because the server is never started. It only serves as the queue that
    // the core pushes to.
    std::shared_ptr<WebSocketServer> websocket = std::make_shared<WebSocketServer>("127.0.0.1", 0);
    // Declared after board and websocket so that both exist when the core is constructed from
    // them.
    VisualizerCore core{board.device(), 115200, std::nullopt, websocket, short_timings()};
};

// The echo is already fully queued when send_config returns, so it is checked at once. The board's
// received lines are checked with a wait.
TEST_F(CoreOnBoard, SendsBuiltInProfileLineByLineWithEcho) {
    std::string profile = VisualizerCore::generate_config("fft_1x_mode_ddm");
    auto [params, error] = core.send_config(profile);
    EXPECT_TRUE(params.is_object());
    EXPECT_FALSE(error);

    auto commands = profile_commands(profile);
    // 17 is 7 commands in the shared head, 6 in the profile-specific middle and 4 in the shared
    // tail, as the BuiltInProfiles test spells out.
    ASSERT_EQ(commands.size(), 17u);
    std::vector<std::string> expected_lines;
    std::vector<Json> expected_echo = {{{"config_output", RULE}},
                                       {{"config_output", "% Configuration Start\n"}},
                                       {{"config_output", RULE + "\n"}}};
    for (const auto& command : commands) {
        expected_lines.push_back(command + "\n");
        // Each command reaches the board with one '\n' appended, but its echo is pushed with two.
        expected_echo.push_back({{"config_output", command + "\n\n"}});
    }
    expected_echo.push_back({{"config_output", RULE}});
    expected_echo.push_back({{"config_output", "% Configuration End\n"}});
    expected_echo.push_back({{"config_output", RULE + "\n"}});

    EXPECT_EQ(pushed(), expected_echo);
    // The lines need not all have reached the board when the pushes are queued, so this allows up
    // to 6 s.
    EXPECT_TRUE(eventually([&] { return board.lines() == expected_lines; }, 6000ms));
}

// The core splits only on '\n', so each command keeps its '\r' and the board sees "sensorStop\r\n"
// rather than a line without it.
TEST_F(CoreOnBoard, CarriageReturnsStayOnTheLinesSent) {
    std::string profile = VisualizerCore::generate_config("fft_2x_mode_ddm");
    std::string with_cr;
    for (const auto& command : profile_commands(profile)) with_cr += command + "\r\n";
    core.send_config(with_cr);
    ASSERT_TRUE(eventually([&] { return board.lines().size() == 17; }, 6000ms));
    EXPECT_EQ(board.lines().front(), "sensorStop\r\n");
}

// generate_config returns "" for an unknown name (see BuiltInProfiles), so both calls pass empty
// text. Both must throw before anything is pushed or written. The 50 ms sleep gives any stray
// write time to show up on the board.
TEST_F(CoreOnBoard, TextThatCannotBeAnalysedSendsAndPushesNothing) {
    EXPECT_THROW(core.send_config(""), std::exception);
    EXPECT_THROW(core.send_config(VisualizerCore::generate_config("no_such_profile")),
                 std::exception);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(pushed().empty());
    EXPECT_TRUE(board.lines().empty());
}

// reply is what the board answers to "version\r\n". result and demo are the two halves
// get_versions returns.
struct VersionCase {
    std::string name;
    std::string reply;
    Json result;
    std::optional<std::string> demo;
    std::string version;  // the core's version text afterwards; it starts as "before"
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

class VersionReply : public CoreOnBoard, public ::testing::WithParamInterface<VersionCase> {
  protected:
    // The board answers only the exact line "version\r\n", so get_versions must write that line to
    // get a reply at all.
    VersionReply()
        : CoreOnBoard([](const std::string& line) {
              return line == "version\r\n" ? GetParam().reply : std::string();
          }) {}
};

TEST_P(VersionReply, IsAcceptedOrRefusedAsABoardReportShould) {
    // Seeding "before" shows which replies leave the stored version untouched.
    core.set_version("before");
    auto [result, demo] = core.get_versions();
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(demo, GetParam().demo);
    EXPECT_EQ(core.version(), GetParam().version);
}

// The expected entries after trimming. SDK's value arrives padded with spaces on both sides.
const Json PLATFORM = {{"label", "Platform"}, {"value", "MRX77"}};
const Json SDK = {{"label", "SDK Version"}, {"value", "4.6.1"}};

// A reply counts only after the echoed "version\r", even when a prompt precedes it. Without that
// echo, or with non-UTF-8 text or silence, the result is null and the version stays "before". The
// stored version runs from the echo's '\n' to just before the '\n' of the last label line, so demo
// and Done lines are left out. Labels and values are split at the first " : " and trimmed of
// Unicode white space as well. A line ending in _Demo sets demo, and the last such line wins. The
// ATE warning becomes the result itself.
INSTANTIATE_TEST_SUITE_P(
    Replies, VersionReply,
    ::testing::Values(
        VersionCase{"Echoed",
                    "version\r\nPlatform : MRX77\r\n SDK Version :  4.6.1 \r\nx_Demo\r\nDone\r\n",
                    Json::array({PLATFORM, SDK}), "x_Demo",
                    "\nPlatform : MRX77\r\n SDK Version :  4.6.1 \r"},
        VersionCase{"AfterPrompt", "radarDemo:/>version\r\nPlatform : MRX77\r\n",
                    Json::array({PLATFORM}), std::nullopt, "\nPlatform : MRX77\r"},
        VersionCase{"NoEcho", "radarDemo:/>Platform : MRX77\r\n", nullptr, std::nullopt, "before"},
        VersionCase{
            "AteMissing",
            "version\r\nPlatform : MRX77\r\nNo valid ATE calibration available!\r\nx_Demo\r\n",
            "No valid ATE calibration available!", std::nullopt, "before"},
        VersionCase{"NoVersionLines", "version\r\nDone\r\n", Json::array(), std::nullopt, ""},
        VersionCase{"LastDemoWins", "version\r\n first_Demo \r\nsecond_Demo\r\n", Json::array(),
                    "second_Demo", ""},
        VersionCase{"SecondSeparatorInValue", "version\r\nBuild : a : b\r\n",
                    Json::array({{{"label", "Build"}, {"value", "a : b"}}}), std::nullopt,
                    "\nBuild : a : b\r"},
        VersionCase{"UnicodeWhiteSpace",
                    "version\r\n\u3000Platform\u00a0 : \u2003MRX77\u3000\r\n"
                    "\u00a0x_Demo\u2029\r\n",
                    Json::array({PLATFORM}), "x_Demo",
                    "\n\u3000Platform\u00a0 : \u2003MRX77\u3000\r"},
        VersionCase{"NotUtf8", "version\r\nPlatform : \xff\r\n", nullptr, std::nullopt, "before"},
        VersionCase{"Silent", "", nullptr, std::nullopt, "before"}),
    [](const auto& c) { return c.param.name; });

// How the scripted board answers each written line: an echo plus "Done", an echo plus another
// reply, or nothing.
enum class BoardHabit { AnswersDone, AnswersOther, Silent };

// writes is how many times the board must have received the command line.
struct RelayCase {
    std::string name;
    bool synchronised;
    BoardHabit habit;
    std::string result;
    std::size_t writes;
};

class Relay : public CoreOnBoard, public ::testing::WithParamInterface<RelayCase> {
  protected:
    Relay()
        : CoreOnBoard([](const std::string& line) -> std::string {
              switch (GetParam().habit) {
                  case BoardHabit::AnswersDone:
                      return line + "Done\r\n";
                  case BoardHabit::AnswersOther:
                      return line + "Unknown command\r\n";
                  case BoardHabit::Silent:
                      return "";
              }
              return "";
          }) {}
};

// A Done reply only has to contain the echo and Done, since more text may come with it. The other
// outcomes must equal "Error" or "" exactly. Per the cases, an unsynchronised relay without Done
// ends after four writes.
TEST_P(Relay, AnswersWithTheBoardsReplyErrorOrNothing) {
    std::string result = core.send_command("sensorStop\n", GetParam().synchronised);
    if (GetParam().result == "Done")
        EXPECT_NE(result.find("sensorStop\nDone\r\n"), std::string::npos) << result;
    else
        EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(board.lines(), std::vector<std::string>(GetParam().writes, "sensorStop\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Queued, Relay,
    ::testing::Values(RelayCase{"Done", false, BoardHabit::AnswersDone, "Done", 1},
                      RelayCase{"Other", false, BoardHabit::AnswersOther, "Error", 4},
                      RelayCase{"Silent", false, BoardHabit::Silent, "", 4}),
    [](const auto& c) { return c.param.name; });

class SynchronisedRelay : public Relay {
  protected:
    // The chatter starts only after Relay::SetUp has seen the core ready. From then on the board
    // sends something every 20 ms, which gives a synchronised write its chance.
    void SetUp() override {
        Relay::SetUp();
        board.set_chatter(20ms);
    }
};

// In this mode a reply other than Done is expected to lead to ten writes before the relay answers
// "Error".
TEST_P(SynchronisedRelay, WritesOnlyWhileTheBoardSends) {
    std::string result = core.send_command("sensorStop\n", true);
    if (GetParam().result == "Done")
        EXPECT_NE(result.find("Done"), std::string::npos) << result;
    else
        EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(board.lines(), std::vector<std::string>(GetParam().writes, "sensorStop\n"));
}

INSTANTIATE_TEST_SUITE_P(
    WhileBoardSends, SynchronisedRelay,
    ::testing::Values(RelayCase{"Done", true, BoardHabit::AnswersDone, "Done", 1},
                      RelayCase{"Other", true, BoardHabit::AnswersOther, "Error", 10}),
    [](const auto& c) { return c.param.name; });

// A board that sends nothing never opens a window for a synchronised write.
INSTANTIATE_TEST_SUITE_P(QuietBoard, Relay,
                         ::testing::Values(RelayCase{"SynchronisedSilent", true,
                                                     BoardHabit::AnswersDone, "", 0}),
                         [](const auto& c) { return c.param.name; });

// An empty command is relayed while the board's reply is sent 50 ms later from another thread.
// Each byte above 0x7F comes back as the UTF-8 encoding of the code point with the same value, so
// 0xE9 becomes C3 A9 and 0xFF becomes C3 BF.
TEST_F(CoreOnBoard, RepliesKeepBytesAboveAsciiAsTheirCharacters) {
    std::thread reply([&] {
        std::this_thread::sleep_for(50ms);
        board.send("Done \xe9\xff\r\n");
    });
    std::string result = core.send_command("", false);
    reply.join();
    EXPECT_EQ(result, "Done \xc3\xa9\xc3\xbf\r\n");
}

// Board bytes go into the capture file unchanged while a path is set. Clearing the path appends
// the end marker, and bytes sent afterwards ("more") are not written.
TEST_F(CoreOnBoard, HandsTheCapturePathToTheWorker) {
    ScratchDir dir;
    auto log = dir / "frame.log";
    core.set_dump(log.string());
    ASSERT_TRUE(eventually([&] { return core.Dataport()->dump() == log.string(); }));
    board.send("raw");
    ASSERT_TRUE(eventually([&] { return file_content(log) == "raw"; }));
    core.set_dump(std::nullopt);
    ASSERT_TRUE(eventually([&] { return !core.Dataport()->dump(); }));
    board.send("more");
    EXPECT_TRUE(eventually([&] {
        return file_content(log) ==
               "raw\n\n<-----------------[ DATA CAPTURE END ]----------------->\n\n";
    }));
}

// WorkingDirectory makes the relative "tmp/test.sh" resolve inside the scratch directory. Pulling
// the board ends both the worker and the core, and the marker file is removed.
TEST(CoreLifecycle, UnplugEndsWorkerAndCoreAndRemovesTheMarkerFile) {
    ScratchDir dir;
    WorkingDirectory cwd(dir.path());
    std::filesystem::create_directory("tmp");
    std::ofstream("tmp/test.sh").close();

    ScriptedBoard board([](const std::string&) { return std::string(); });
    VisualizerCore core(board.device(), 115200, std::nullopt, nullptr, short_timings());
    core.start();
    ASSERT_TRUE(eventually([&] { return core.is_core_ready(); }));
    board.unplug();
    EXPECT_TRUE(eventually([&] { return !core.is_alive(); }));
    EXPECT_FALSE(core.Dataport()->is_alive());
    EXPECT_FALSE(core.is_core_ready());
    EXPECT_FALSE(std::filesystem::exists("tmp/test.sh"));
}

// Neither name opens a board, so the core ends without ever being ready. Only "dump" gets a
// Dataport, and the marker file is left in place.
TEST(CoreLifecycle, CoreWithoutPortEndsAtOnceNeverReadyAndLeavesTheMarkerFile) {
    ScratchDir dir;
    WorkingDirectory cwd(dir.path());
    std::filesystem::create_directory("tmp");
    std::ofstream("tmp/test.sh").close();
    for (std::string port : {"VIRTUAL", "dump"}) {
        VisualizerCore core(port, 115200, std::nullopt, nullptr, short_timings());
        core.start();
        EXPECT_TRUE(eventually([&] { return !core.is_alive(); })) << port;
        EXPECT_FALSE(core.is_core_ready()) << port;
        EXPECT_EQ(core.Dataport() != nullptr, port == "dump");
    }
    EXPECT_TRUE(std::filesystem::exists("tmp/test.sh"));
}

// ready_wait is cut to 10 ms because no board will ever report ready, so join returns quickly.
// Afterwards an unsynchronised relay returns "" and a synchronised one throws.
TEST(CoreLifecycle, ExchangesWithoutAWorkerGiveTheResultsOfSilence) {
    CoreTimings timings = short_timings();
    timings.ready_wait = 10ms;
    VisualizerCore core("virtual", 115200, std::nullopt, nullptr, timings);
    core.start();
    core.join();
    EXPECT_EQ(core.get_versions().first, nullptr);
    EXPECT_EQ(core.send_command("sensorStop\n"), "");
    EXPECT_THROW(core.send_command("sensorStop\n", true), std::exception);
}

// Once fill() is called the board stops reading, so a write can only end through write_wait. The
// relay must answer "" within 3 s, and the core must still be alive.
TEST(CoreLifecycle, SynchronisedRelayToABoardThatStopsReadingEndsAfterItsWriteWait) {
    DeafBoard board;
    CoreTimings timings = short_timings();
    timings.write_wait = 200ms;
    VisualizerCore core(board.device(), 115200, std::nullopt, nullptr, timings);
    core.start();
    ASSERT_TRUE(eventually([&] { return core.is_core_ready(); }));
    board.fill();
    auto relay =
        std::async(std::launch::async, [&] { return core.send_command("sensorStop\n", true); });
    const bool ended = relay.wait_for(3s) == std::future_status::ready;
    board.listen();  // so that a relay that hangs fails this test instead of hanging it
    EXPECT_TRUE(ended) << "the relay waited for good on a board that does not read";
    EXPECT_EQ(relay.get(), "");
    EXPECT_TRUE(core.is_alive());
    core.set_stop(true);
    core.join();
}

// Each profile begins with '\n', and every command except the final "sensorStart\n" is followed by
// a blank line. Names match exactly and by case, so an empty or differently cased name gives "".
TEST(BuiltInProfiles, AreTheFixedTextsAndNothingElse) {
    const std::string common_head =
        "\nsensorStop\n\nflushCfg\n\ndfeDataOutputMode 1\n\nchannelCfg 15 15 0 0 0\n\nadcCfg 2 "
        "0\n\nadcbufCfg -1 1 0 1 1\n\nlowPower 0 0\n\n";
    const std::string common_tail =
        "adcDataDitherCfg 0 0 1\n\nanalogMonitor 0 0 0\n\ncalibData 0 0 0\n\nsensorStart\n";
    EXPECT_EQ(VisualizerCore::generate_config("fft_1x_mode_ddm"),
              common_head +
                  "profileCfg 0 77 7 7 20.81 0 0 8.883 0 256 30000 0 0 36\n\nchirpCfg 0 5 0 0 0 "
                  "0 0 15\n\nframeCfg 0 5 128 0 256 50 1 0\n\ncompressionCfg -1 1 0 0.5 "
                  "8\n\nintfMitigCfg -1 15 18\n\nprocChainCfg 1 0 530 0 1\n\n" +
                  common_tail);
    EXPECT_EQ(VisualizerCore::generate_config("fft_2x_mode_ddm"),
              common_head +
                  "profileCfg 0 77 3.5 3.5 23 0 0 19.53125 0 768 40000 0 0 36\n\nchirpCfg 0 5 0 "
                  "0 0 0 0 15\n\nframeCfg 0 5 128 0 768 50 1 0\n\ncompressionCfg -1 1 0 0.5 "
                  "8\n\nintfMitigCfg -1 15 18\n\nprocChainCfg 1 1 6 0 1\n\n" +
                  common_tail);
    EXPECT_EQ(VisualizerCore::generate_config(""), "");
    EXPECT_EQ(VisualizerCore::generate_config("FFT_1X_MODE_DDM"), "");
}

}  // namespace
