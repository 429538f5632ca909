// Whether the capture tool may write into ./OutputPcap of a working folder, as `./dev run`
// tells before it starts the program, against what the real tcpdump does there: it gives up
// root for its own user before it opens its first file, which it names from the working folder.
#include "platform/capture_tool_access.hpp"
#include "platform/child_process.hpp"
#include "support/scratch_dir.hpp"
#include "support/tcpdump_capture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

struct FolderCase {
    std::string name;
    mode_t parent_mode;
    mode_t folder_mode;
    bool tool_may_write;
};

void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureFolderAccess : public ::testing::TestWithParam<FolderCase> {};

TEST_P(CaptureFolderAccess, TheCheckForeseesWhatTheCaptureToolDoes) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as the capture tool's user needs root";
    const FolderCase& c = GetParam();
    ScratchDir parent;
    const fs::path folder = parent / "work";
    fs::create_directories(folder / "OutputPcap");
    let_capture_tool_write(folder / "OutputPcap");
    chmod(folder.c_str(), c.folder_mode);
    chmod(parent.path().c_str(), c.parent_mode);

    SpawnOptions captured;
    captured.capture_output = true;
    const ProcessResult check = run_process(
        {"sh", "-c", "exec \"$0\" \"$1\" 2>&1",
         std::string(TEST_SOURCE_DIR) + "/tools/capture-folder-access", folder.string()},
        captured);

    std::string refused;
    {
        WorkingDirectory cwd(folder);
        try {
            // Rotating files, as the capture window runs it.
            TcpdumpCapture tool("lo", "./OutputPcap/output.pcap", parent / "tcpdump.log",
                                {"-C", "150"});
        } catch (const std::exception& failure) {
            refused = failure.what();
        }
    }
    if (c.tool_may_write) {
        EXPECT_EQ(refused, "");
        EXPECT_EQ(check.exit_status, 0) << check.output;
        EXPECT_EQ(check.output, "");
    } else {
        EXPECT_THAT(refused, HasSubstr("./OutputPcap/output.pcap: Permission denied"));
        EXPECT_EQ(check.exit_status, 1);
        EXPECT_THAT(check.output, HasSubstr("may not enter " + folder.string()));
        EXPECT_THAT(check.output, HasSubstr("setfacl -m u:tcpdump:x '" + folder.string() + "'"));
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, CaptureFolderAccess,
                         ::testing::Values(FolderCase{"OnlyItsOwnerMayEnter", 0755, 0700, false},
                                           FolderCase{"OthersMayEnter", 0755, 0711, true},
                                           FolderCase{"InsideAFolderOnlyItsOwnerMayEnter", 0700,
                                                      0755, true}),
                         [](const auto& c) { return c.param.name; });

}  // namespace
