/*
 * Checks the run log's file name, built from a broken-down time, and then, in one setup for the
 * process, where records go. The file under "logs" gets every level, with a timestamp and padded
 * logger names. Standard error gets only records from info upward, as bare messages.
 */
#include "shell/run_log.hpp"
#include "platform/logging.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

TEST(RunLog, FileNameIsMonthDayYearTime) {
    std::tm moment{};
    moment.tm_year = 2024 - 1900;
    // tm_mon counts from zero, so 11 is December and the name starts "12". tm_year counts years
    // since 1900.
    moment.tm_mon = 11;
    moment.tm_mday = 14;
    moment.tm_hour = 11;
    moment.tm_min = 15;
    moment.tm_sec = 0;
    EXPECT_EQ(run_log_file_name(moment), "12142024111500_qvl.log");
    // January 2nd comes out zero-padded as "0102", so the name stays 14 digits long.
    moment.tm_mon = 0;
    moment.tm_mday = 2;
    moment.tm_hour = 23;
    EXPECT_EQ(run_log_file_name(moment), "01022024231500_qvl.log");
}

// One program, one set-up: the destinations are process-wide.
TEST(RunLog, RecordsGoToTheFileInLayoutAndFromInfoUpToStandardError) {
    ScratchDir program_folder;
    testing::internal::CaptureStderr();
    const auto file = setup_logging(program_folder.path());
    root_logger()->debug("Port 6969 is already in use");
    // The "{}" argument is inserted as text. It appears literally in the file and is escaped in
    // the regex below.
    backend_logger()->info("Setup Parameters : {}", "{}");
    spdlog::warn("from the default logger");
    backend_logger()->error("failed");
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_EQ(file.parent_path(), program_folder / "logs");
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(\d{14}_qvl\.log)")));

    std::istringstream lines(file_content(file));
    std::vector<std::string> records;
    for (std::string line; std::getline(lines, line);) records.push_back(line);
    // Four records means the debug record reached the file too.
    ASSERT_EQ(records.size(), 4u);
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3})";
    const char* expected[] = {
        " - root                 - DEBUG : Port 6969 is already in use",
        " - visualizer-backend   - INFO : Setup Parameters : \\{\\}",
        " - root                 - WARNING : from the default logger",
        " - visualizer-backend   - ERROR : failed",
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(std::regex_match(records[i], std::regex(stamp + expected[i]))) << records[i];
    }
    // Standard error leaves out the debug record and prints only the messages.
    EXPECT_EQ(console, "Setup Parameters : {}\nfrom the default logger\nfailed\n");
}

}  // namespace
