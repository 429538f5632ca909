// Whole flash jobs against the virtual bootloader (board-sim --mode bootloader).
#include "support/scratch_workdir.hpp"
#include "support/virtual_bootloader.hpp"
#include "uart_morvex/bootldr.hpp"
#include "uart_morvex/flash_progress.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}

// result is nullopt when the loader reports success and holds the returned error text otherwise;
// console is everything the job printed to stdout.
struct JobRun {
    std::optional<std::string> result;
    std::string console;
};

}  // namespace

class FlashJob : public ::testing::Test {
  protected:
    // The board writes to flash.img in the scratch directory and is started with a 20 ms ask
    // interval. Extra arguments are appended after these defaults.
    std::unique_ptr<VirtualBootloader> start_board(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--flash-image", flash_image().string(),
                                              "--ask-interval-ms", "20"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<VirtualBootloader>(dir.path(), "board", arguments);
    }
    std::filesystem::path flash_image() const { return dir.path() / "flash.img"; }

    // read_timeout bounds each wait for the board. Stdout capture wraps exactly the main call, so
    // console holds only this job's output; each CaptureStdout must be paired with
    // GetCapturedStdout.
    JobRun run(const std::string& port, const std::optional<std::string>& config,
               std::chrono::milliseconds read_timeout = 5s) {
        BootLdr loader;
        loader.link.read_timeout = read_timeout;
        ::testing::internal::CaptureStdout();
        JobRun run;
        run.result = loader.main(port, config);
        run.console = ::testing::internal::GetCapturedStdout();
        return run;
    }

    ScratchWorkdir dir;
};

TEST_F(FlashJob, WriterCommandsPartsAndEraseEndUpInTheFlash) {
    auto board = start_board();
    const std::string small = file_content(dir.make_file("small.bin", 300000, 1));
    // 2097252 is 2 × 1048576 + 100, so the file goes as parts 1048576, 1048576 and 256, as the
    // part-size test lists.
    const std::string large = file_content(dir.make_file("large.bin", 2097252, 2));
    dir.make_file("writer.bin", 40000, 3);
    const std::string config =
        dir.write_text("job.cfg",
                       "--operation=flash --file=small.bin --flash-offset=0x1000\n"
                       "--operation=erase --flash-offset=0x2000 --erase-size=0x100\n"
                       "--flash-writer=writer.bin\n"
                       "--operation=flashverify --file=large.bin --flash-offset=524288\n");

    const JobRun job = run(board->link(), config);
    ASSERT_EQ(job.result, std::nullopt) << job.console << board->log();

    const std::string flash = file_content(flash_image());
    // The parts of large.bin sum to 2097408, which is 3 × 1048576 − 1048576 + 256; the file ends
    // at 0x80000 plus that sum.
    ASSERT_EQ(flash.size(), 0x80000u + 3 * 1048576 - 1048576 + 256);
    EXPECT_EQ(flash.substr(0x1000, 0x1000), small.substr(0, 0x1000));
    // The erase runs after small.bin is flashed, so its 0x100 bytes at 0x2000 read 0xFF while the
    // rest of small.bin stays.
    EXPECT_EQ(flash.substr(0x2000, 0x100), std::string(0x100, '\xFF'));
    // 0x2100 lies 0x1100 bytes into small.bin, so this compares the rest of it after the erased
    // span.
    EXPECT_EQ(flash.substr(0x2100, 300000 - 0x1100), small.substr(0x1100));
    EXPECT_EQ(flash.substr(0x80000, large.size()), large);
    // 156 is 2097408 − 2097252, the zero fill of the last 256-byte part.
    EXPECT_EQ(flash.substr(0x80000 + large.size()), std::string(156, '\0'));

    EXPECT_THAT(
        lines_starting(job.console, "Executing command"),
        ::testing::ElementsAre("Executing command 1 of 4 ...", "Executing command 1 of 4 ...",
                               "Executing command 2 of 4 ...", "Executing command 4 of 4 ..."));
    EXPECT_THAT(job.console, HasSubstr("Found flash writer ... sending writer.bin\n"));
    EXPECT_TRUE(std::regex_search(job.console,
                                  std::regex("Sent flashwriter writer.bin of size 40000 bytes in "
                                             "[0-9]+\\.[0-9]{1,2}s\\.\n\n")));
    EXPECT_THAT(job.console, HasSubstr("Sent flash erase command.\n[STATUS] SUCCESS !!!\n\n"));
    EXPECT_TRUE(std::regex_search(
        job.console, std::regex("Sent large.bin of size 2097252 bytes in [0-9.]+s\\.\n")));
    EXPECT_THAT(job.console, HasSubstr("All commands from config file are executed !!!\n"));
    EXPECT_EQ(progress_value(), 100);
    // After a successful job, no command, response, temporary or part file may remain in the
    // working directory.
    for (const char* left :
         {"resp.dat", "erase_command", "small.bin.tmp", "large.bin.part3", "large.bin.part3.tmp"})
        EXPECT_FALSE(std::filesystem::exists(dir.path() / left)) << left;
}

// Parameterized by payload size, so each edge size below runs as its own test.
class FlashJobParts : public FlashJob, public ::testing::WithParamInterface<std::size_t> {};

// Where the payload lands and what follows it tells how it was cut: a part's zero fill is
// written, while the flash behind a payload sent whole stays erased (0xFF).
TEST_P(FlashJobParts, PayloadIsCutIntoMebibytePartsFilledTo256) {
    const std::size_t size = GetParam();
    auto board = start_board();
    const std::string payload = file_content(dir.make_file("image.bin", size, 5));
    const std::string config =
        dir.write_text("job.cfg",
                       "--operation=flash --file=image.bin --flash-offset=0x80000\n"
                       "--operation=erase --flash-offset=0x0 --erase-size=0x80000\n");
    const JobRun job = run(board->link(), config);
    ASSERT_EQ(job.result, std::nullopt) << job.console << board->log();

    // A payload that fits one buffer with its header goes whole, unfilled.
    const std::vector<std::uint64_t> parts =
        size + 32 < 1048576 ? std::vector<std::uint64_t>{size} : flash_part_sizes(size);
    std::uint64_t sent = 0;
    for (auto part : parts) sent += part;
    const std::string flash = file_content(flash_image());
    EXPECT_EQ(flash.substr(0x80000, size), payload);
    // The file ends exactly at the last part. The later erase covers only 0 to 0x80000 and leaves
    // the payload untouched.
    EXPECT_EQ(flash.size(), 0x80000 + sent);
    // For a payload sent whole, sent equals size and this compares empty strings.
    EXPECT_EQ(flash.substr(0x80000 + size), std::string(sent - size, '\0'));
    // One command per part: the board saw exactly these commands.
    std::uint64_t offset = 0x80000;
    const std::string board_log = board->log();
    for (auto part : parts) {
        // Offsets are matched in upper-case hex and sizes in decimal. For 2097252 the board must
        // log offsets 0x80000, 0x180000 and 0x280000 with sizes 1048576, 1048576 and 256.
        EXPECT_THAT(board_log, HasSubstr(fmt::format("offset 0x{:X} size {}", offset, part)));
        offset += part;
    }
}

// The sizes straddle the one-buffer threshold and the boundaries of one and two mebibytes.
INSTANTIATE_TEST_SUITE_P(EdgeSizes, FlashJobParts,
                         ::testing::Values(1048543, 1048544, 1048576, 2097252, 2097408));

// Each full mebibyte is a part, and the remainder comes out rounded up to a multiple of 256. For
// example, 2097252 leaves 100, which becomes 256, and 1048543 becomes 1048576.
TEST(FlashPartSizes, MebibytePartsAndTheRestFilledTo256) {
    using Sizes = std::vector<std::uint64_t>;
    EXPECT_EQ(flash_part_sizes(1048543), Sizes{1048576});  // only used when sent by parts
    EXPECT_EQ(flash_part_sizes(1048544), Sizes{1048576});
    EXPECT_EQ(flash_part_sizes(1048576), Sizes{1048576});
    EXPECT_EQ(flash_part_sizes(2097252), (Sizes{1048576, 1048576, 256}));
    EXPECT_EQ(flash_part_sizes(2097408), (Sizes{1048576, 1048576, 256}));
    EXPECT_EQ(flash_part_sizes(3 * 1048576 + 1), (Sizes{1048576, 1048576, 1048576, 256}));
}

TEST_F(FlashJob, BootloaderErrorStatusIsReportedAndTheJobGoesOn) {
    // The board answers every command with this status, yet the job runs both commands, prints the
    // error status line twice and still returns success.
    auto board = start_board({"--status", "0x30000001"});
    dir.make_file("a.bin", 5000);
    const std::string config = dir.write_text("job.cfg",
                                              "--operation=flash --file=a.bin --flash-offset=0\n"
                                              "--operation=flash-phy-tuning-data\n");
    const JobRun job = run(board->link(), config);
    EXPECT_EQ(job.result, std::nullopt);
    EXPECT_EQ(lines_starting(job.console, "[STATUS] ERROR: Flashing failed !!!").size(), 2u);
    EXPECT_THAT(job.console, HasSubstr("Sent flash phy tuning data in "));
    EXPECT_THAT(job.console, HasSubstr("All commands from config file are executed !!!"));
}

// Each behaviour gets a fresh board that is destroyed at the end of its iteration. The 30 ms read
// timeout makes the silent board fail quickly.
TEST_F(FlashJob, SilentOrCancellingBoardFailsTheSend) {
    dir.make_file("a.bin", 5000);
    const std::string config =
        dir.write_text("job.cfg",
                       "--operation=flash --file=a.bin --flash-offset=0\n"
                       "--operation=erase --flash-offset=0 --erase-size=16\n");
    for (const char* behaviour : {"--silent", "--cancel"}) {
        auto board = start_board({behaviour});
        const JobRun job = run(board->link(), config, 30ms);
        // The returned text is shorter than the console message, which adds the cancel case and
        // the power-cycle advice.
        EXPECT_EQ(job.result,
                  "[ERROR] XMODEM send failed, no response OR incorrect response from EVM");
        EXPECT_THAT(job.console,
                    HasSubstr("\n[ERROR] XMODEM send failed, no response OR incorrect response "
                              "from EVM OR cancelled by user,\nPower cycle EVM and run this script "
                              "again !!!\n"));
        // The job stops at the first command and never starts the second.
        EXPECT_THAT(job.console, Not(HasSubstr("Executing command 2")));
        // The failing step leaves its command file behind.
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.bin.tmp"));
    }
}

TEST_F(FlashJob, PortThatCannotBeOpened) {
    dir.make_file("a.bin", 10);
    const std::string config =
        dir.write_text("job.cfg", "--operation=flash --file=a.bin --flash-offset=0\n");
    const JobRun job = run("/dev/does-not-exist-7", config);
    // The returned text and the console message are worded differently; both are pinned here.
    EXPECT_EQ(job.result, "Unable to Open /dev/does-not-exist-7 Port");
    EXPECT_THAT(
        job.console,
        HasSubstr("[ERROR] Serial port [/dev/does-not-exist-7] not found or not accessible !!!"));
}

TEST_F(FlashJob, JobsThatStopBeforeSending) {
    // With no config, or a config that is missing, /dev/null is never used because the job stops
    // before any port traffic.
    EXPECT_EQ(run("/dev/null", std::nullopt).result, "Command line CFG verification failed.");
    const JobRun missing = run("/dev/null", "nowhere.cfg");
    EXPECT_EQ(missing.result, "Default.cfg File not found");
    EXPECT_THAT(missing.console,
                HasSubstr("[ERROR] Configuration file [nowhere.cfg] not found !!!"));

    // A flash without a file and the unknown operation "wipe" are counted as two errors before
    // anything runs.
    const std::string config = dir.write_text("bad.cfg", "--operation=flash\n--operation=wipe\n");
    const JobRun rejected = run("/dev/null", config);
    ASSERT_TRUE(rejected.result.has_value());
    EXPECT_THAT(*rejected.result, HasSubstr("Parsing config file ... ERROR. 2 error(s)."));

    // A config holding only a comment parses to zero commands and counts as success.
    const std::string empty = dir.write_text("empty.cfg", "# nothing to do\n");
    const JobRun nothing = run("/dev/null", empty);
    EXPECT_EQ(nothing.result, std::nullopt);
    EXPECT_THAT(nothing.console,
                HasSubstr("Parsing config file ... SUCCESS. Found 0 command(s) !!!\n\n"
                          "All commands from config file are executed !!!"));
}

// The bad offset is not caught while parsing: the first erase is sent before the second command
// throws.
TEST_F(FlashJob, BadOffsetIsRaisedAfterTheCommandsBeforeIt) {
    auto board = start_board();
    const std::string config =
        dir.write_text("job.cfg",
                       "--operation=erase --flash-offset=0 --erase-size=16\n"
                       "--operation=erase --flash-offset=0x1G --erase-size=16\n");
    BootLdr loader;
    loader.link.read_timeout = 5s;
    ::testing::internal::CaptureStdout();
    // Here main throws rather than returning an error text, and any type derived from
    // std::exception is accepted.
    EXPECT_THROW(loader.main(board->link(), config), std::exception);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Sent flash erase command."));
}

TEST(FlashProgressCounter, PercentOfTheJobTotalClampedTo100) {
    reset_flash_progress();
    flash_progress().TOTAL_SIZE = 300000;
    // 1029 of 300000 bytes is 0.34 percent, shown as 0. After 30 blocks, 30870 bytes is 10.29
    // percent, shown as 10. Adding 400000 passes the total, and the value is clamped to 100.
    record_bytes_sent(1029);
    EXPECT_EQ(progress_value(), 0);
    for (int block = 1; block < 30; ++block) record_bytes_sent(1029);
    EXPECT_EQ(progress_value(), 10);
    record_bytes_sent(400000);
    EXPECT_EQ(progress_value(), 100);
}

// A new request's sequencer resets the totals while an earlier job may still be counting; the
// counters are shared between the two threads without a race.
TEST(FlashProgressCounter, NewSequencerWhileAJobCounts) {
    reset_flash_progress();
    flash_progress().TOTAL_SIZE = 1 << 20;
    std::thread job([] {
        for (int block = 0; block < 500; ++block) record_bytes_sent(1029);
    });
    // Each iteration constructs a BootLdr, which the comment above treats as the reset of the
    // totals, and then grows TOTAL_SIZE as reading a new config would.
    for (int request = 0; request < 50; ++request) {
        BootLdr loader;
        flash_progress().TOTAL_SIZE += 1 << 20;  // as the new job's configuration is read
    }
    job.join();
    EXPECT_GE(progress_value(), 0);
    EXPECT_LE(progress_value(), 100);
    // Resets can only lower the sent count, so it never exceeds what the thread recorded.
    EXPECT_LE(flash_progress().TOTAL_SIZE_SENT, 500u * 1029);
}

TEST_F(FlashJob, NewJobStartsAtZeroAndHeaderOnlyJobsStayThere) {
    flash_progress().PROGRESS_STATUS = 100;  // as a finished job leaves it
    // A job that fails before sending must still bring progress from 100 back to 0.
    const JobRun failed = run("/dev/does-not-exist-7", "nowhere.cfg");
    EXPECT_EQ(progress_value(), 0);

    auto board = start_board();
    const std::string config = dir.write_text("job.cfg",
                                              "--operation=erase --flash-offset=0 --erase-size=16\n"
                                              "--operation=flash-phy-tuning-data\n");
    const JobRun job = run(board->link(), config);
    EXPECT_EQ(job.result, std::nullopt);
    // Erase and phy-tuning commands carry only a header, so progress stays at 0. More than two
    // "Exception occur: " lines are expected, yet the job returns success.
    EXPECT_EQ(progress_value(), 0);
    EXPECT_GT(lines_starting(job.console, "Exception occur: ").size(), 2u);
}
