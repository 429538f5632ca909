/*
 * Tests for opening the UI in a browser. split_command turns a command string into words as a
 * shell would, and browser_choice maps a platform name to candidate paths and a command template.
 * browser_command fills that template, and open_browser starts the first candidate that exists or
 * else logs a note with the URL. A fixture adds its own stream to the shared log sink so that note
 * can be compared.
 */
#include "shell/browser_launch.hpp"
#include "platform/logging.hpp"
#include "support/scratch_dir.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <spdlog/sinks/dist_sink.h>

namespace {

using Words = std::vector<std::string>;

TEST(SplitCommand, SplitsLikeAShell) {
    EXPECT_EQ(split_command("/usr/bin/firefox %s"), (Words{"/usr/bin/firefox", "%s"}));
    EXPECT_EQ(split_command("open -a /Applications/Google\\ Chrome.app %s"),
              (Words{"open", "-a", "/Applications/Google Chrome.app", "%s"}));
    // Single quotes keep text literally and double quotes allow \" escapes. Outside quotes a
    // backslash escapes the next character, and runs of spaces separate words. Adjacent quoted
    // pieces join into one word, and an unclosed quote throws.
    EXPECT_EQ(split_command("  'a b'  \"c \\\" d\" e\\\\f  "), (Words{"a b", "c \" d", "e\\f"}));
    EXPECT_EQ(split_command("x'y'\"z\""), (Words{"xyz"}));
    EXPECT_THROW(split_command("'open"), std::runtime_error);
}

TEST(BrowserChoice, FollowsThePlatformTable) {
    const auto mac = browser_choice("darwin");
    ASSERT_EQ(mac.candidates.size(), 1u);
    EXPECT_EQ(browser_command(mac, mac.candidates[0], "http://127.0.0.1:6969"),
              (Words{"open", "-a", "/Applications/Google Chrome.app", "http://127.0.0.1:6969"}));
    const auto windows = browser_choice("win32");
    EXPECT_EQ(browser_command(windows, windows.candidates[1], "http://127.0.0.1:6969"),
              (Words{"C:/Program", "Files", "(x86)/Google/Chrome/Application/chrome.exe",
                     "http://127.0.0.1:6969"}));
    EXPECT_EQ(browser_choice("linux").candidates,
              (Words{"/usr/bin/google-chrome", "/usr/bin/firefox"}));
    // An unknown platform name must throw; FAIL() is reached only if it does not.
    try {
        browser_choice("sunos5");
        FAIL();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Platform not support !");
    }
}

class BrowserLaunch : public testing::Test {
  protected:
    BrowserLaunch() : sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(records)) {
        // Ending each record with "|" makes record boundaries visible in the expected text.
        sink->set_pattern("%v|");
        destinations()->add_sink(sink);
    }
    // Removing the sink in the destructor body, before the members are destroyed, keeps later log
    // records from reaching the destroyed stream.
    ~BrowserLaunch() override { destinations()->remove_sink(sink); }

    // The cast relies on shared_log_sink() returning a dist_sink_mt.
    static std::shared_ptr<spdlog::sinks::dist_sink_mt> destinations() {
        return std::static_pointer_cast<spdlog::sinks::dist_sink_mt>(shared_log_sink());
    }

    ScratchDir scratch;
    std::ostringstream records;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
};

TEST_F(BrowserLaunch, StartsTheFirstBrowserThatExistsWithTheUrl) {
    const auto browser = scratch / "browser";
    // The script writes its arguments into "opened" beside itself, and owner_all makes it
    // executable. The first candidate does not exist, so the script must be chosen, with {path}
    // and %s replaced by its path and the URL.
    std::ofstream(browser) << "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/opened\"\n";
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    BrowserChoice choice{{(scratch / "absent").string(), browser.string()}, "{path} --new %s"};
    EXPECT_TRUE(open_browser(choice, "http://0.0.0.0:6970"));
    EXPECT_EQ(file_content(scratch / "opened"), "--new http://0.0.0.0:6970\n");
}

TEST_F(BrowserLaunch, WithoutABrowserLogsTheNoteWithTheUrl) {
    BrowserChoice choice{{(scratch / "absent").string()}, "{path} %s"};
    // With no candidate present the launch reports false and logs the boxed note naming the URL.
    EXPECT_FALSE(open_browser(choice, "http://127.0.0.1:6970"));
    EXPECT_EQ(records.str(),
              "\n  ----------------------- NOTE ---------------------------|\n"
              "  -- Chrome wasn't found in the expected path.          --|\n"
              "  -- Open Chrome and enter URL 'http://127.0.0.1:6970'  --|\n"
              "  --------------------------------------------------------\n|\n");
}

}  // namespace
