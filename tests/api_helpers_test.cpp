/*
 * Tests for the REST helpers. start_push_server must create one server per BackendState, even when
 * the first calls arrive at once, and must keep that server after a start that timed out. The
 * error-checking wrapper throws only for non-empty text. Temp file names are built in the working
 * directory's temp folder, and the file itself is not created.
 */
#include "restapi/api_helpers.hpp"
#include "restapi/backend_state.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"
#include "websocket_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Four threads call at once with port 0, so the system picks a free port. Each call must report
// success, and a later call must leave state.WS pointing at the same server.
TEST(PushServerStart, SimultaneousFirstCallsShareOneServer) {
    BackendState state;
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 4; ++i) {
        calls.push_back(std::async(std::launch::async,
                                   [&] { return start_push_server(state, "127.0.0.1", 0, 5s); }));
    }
    for (auto& call : calls) EXPECT_EQ(call.get(), "");
    ASSERT_TRUE(state.WS);
    const auto first = state.WS;
    EXPECT_EQ(start_push_server(state, "127.0.0.1", 0, 5s), "");
    EXPECT_EQ(state.WS, first);
    state.WS->stop();
    state.WS->join();
}

// A loopback socket listening on the port keeps the server from listening there, so the 300 ms
// wait expires. The server object is still stored, and a second call times out again without
// replacing it.
TEST(PushServerStart, ATakenPortTimesOutEveryTimeWithoutANewServer) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(unused_port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    const int taken = ntohs(address.sin_port);

    BackendState state;
    EXPECT_EQ(start_push_server(state, "127.0.0.1", taken, 300ms),
              "Timeout Occured while starting Websocket");
    const auto first = state.WS;
    ASSERT_TRUE(first);
    EXPECT_EQ(start_push_server(state, "127.0.0.1", taken, 300ms),
              "Timeout Occured while starting Websocket");
    EXPECT_EQ(state.WS, first);
    close(fd);
}

TEST(ErrorString, OnlyANonEmptyTextIsAFailure) {
    EXPECT_NO_THROW(_throw_exception_if_error([] { return std::string(); }));
    try {
        _throw_exception_if_error([] { return std::string("serial port busy"); });
        FAIL();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "serial port busy");
    }
}

// WorkingDirectory moves the process into the scratch folder, so the expected temp folder is
// scratch/temp. The name must be the stem, the date and time joined by dashes, and the extension.
TEST(TempFiles, NamesCarryTheLocalTimeInTheTempFolderOfTheWorkingDirectory) {
    ScratchDir scratch;
    WorkingDirectory here(scratch.path());
    const auto name = _generate_file_name("frameData", "log");
    EXPECT_TRUE(name.is_absolute());
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "temp"));
    EXPECT_TRUE(std::filesystem::equivalent(name.parent_path(), scratch / "temp"));
    EXPECT_TRUE(
        std::regex_match(name.filename().string(),
                         std::regex(R"(frameData_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)")));
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(_get_temp_dir(), name.parent_path());
}

}  // namespace
