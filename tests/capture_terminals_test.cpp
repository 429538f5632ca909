#include "platform/capture_terminals.hpp"
#include "platform/child_process.hpp"
#include "support/eventually.hpp"
#include "support/scratch_dir.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

bool ended(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Stands in for a capture terminal: a process leading a group with a child of its own.
pid_t start_window() {
    SpawnOptions options;
    options.new_process_group = true;
    return spawn_process({"sh", "-c", "sleep 30 & wait"}, options);
}

TEST(CaptureTerminals, EndsOnlyTheRememberedWindowsAndForgetsThem) {
    ScratchDir scratch;
    const auto record = scratch / "tmp" / "capture_terminals";
    const pid_t ours = start_window();
    const pid_t users = start_window();
    register_capture_terminal(ours, record);

    end_registered_capture_terminals(record);
    EXPECT_TRUE(eventually([&] { return ended(ours); }));
    EXPECT_FALSE(ended(users));
    EXPECT_FALSE(std::filesystem::exists(record));

    kill(-users, SIGKILL);
    EXPECT_TRUE(eventually([&] { return ended(users); }));
}

TEST(CaptureTerminals, AProcessThatReusedARememberedIdIsLeftAlone) {
    ScratchDir scratch;
    const auto record = scratch / "capture_terminals";
    const pid_t other = start_window();
    // Same id, other start time: a process that came after the remembered one ended.
    std::ofstream(record) << other << " 1\n";
    end_registered_capture_terminals(record);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ended(other));
    kill(-other, SIGKILL);
    EXPECT_TRUE(eventually([&] { return ended(other); }));
}

}  // namespace
