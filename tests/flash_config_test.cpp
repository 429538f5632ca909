/*
 * Checks the flash job configuration: LineCfg::parse_to_dict splits one line into option and value
 * pairs, a LineCfg validates one line and keeps the options its operation needs, and
 * FileCfg::parse reads a whole file, reports each rejected line with its number and adds file
 * sizes to flash_progress(). Line faults come back as message text, while an unclosed quote, an
 * unreadable file or bytes that are not well-formed UTF-8 throw. The tests run in a scratch
 * directory holding a.bin and fw.bin.
 */
#include "uart_morvex/flash_config.hpp"
#include "support/scratch_workdir.hpp"
#include "uart_morvex/flash_line_tokenizer.hpp"
#include "uart_morvex/flash_progress.hpp"

#include <gtest/gtest.h>

using Options = std::vector<std::pair<std::string, std::string>>;

struct TokenCase {
    std::string line;
    Options options;
};

// Brackets make blank and white-space-only lines visible in test names and failure output.
void PrintTo(const TokenCase& c, std::ostream* out) {
    *out << "[" << c.line << "]";
}

class FlashLineOptions : public ::testing::TestWithParam<TokenCase> {};

TEST_P(FlashLineOptions, SplitLikeTheFlashToolDoes) {
    EXPECT_EQ(LineCfg::parse_to_dict(GetParam().line), GetParam().options);
}

// Tokens split on spaces only, with shell-like quoting: adjacent quoted parts join, a backslash
// outside quotes keeps the next character, and inside double quotes only a quote or backslash is
// escaped. An unquoted # ends the line, tokens without = are dropped, the first = splits key from
// value, and a repeated key keeps its last value.
INSTANTIATE_TEST_SUITE_P(
    Lines, FlashLineOptions,
    ::testing::Values(
        TokenCase{"--file=a.bin --operation=flash --flash-offset=0x0\n",
                  {{"--file", "a.bin"}, {"--operation", "flash"}, {"--flash-offset", "0x0"}}},
        TokenCase{"", {}}, TokenCase{"     \n", {}}, TokenCase{"# --operation=flash\n", {}},
        TokenCase{"just some words\n", {}},
        TokenCase{"--file=\"my image.bin\" --operation=flash",
                  {{"--file", "my image.bin"}, {"--operation", "flash"}}},
        TokenCase{"--file=a\\ b.bin", {{"--file", "a b.bin"}}},
        TokenCase{"--file=\"\"", {{"--file", ""}}},
        TokenCase{"--file='it''s \"x\"'", {{"--file", "its \"x\""}}},
        TokenCase{"--file=\"a\\\"b\\\\c\\d\"", {{"--file", "a\"b\\c\\d"}}},
        // Only the space separates: a tab joins two options into one value.
        TokenCase{"--file=a.bin\t--operation=flash\n", {{"--file", "a.bin\t--operation=flash"}}},
        TokenCase{"--file=img#1.bin --operation=flash", {{"--file", "img"}}},
        TokenCase{"--file=\"img#1.bin\"", {{"--file", "img#1.bin"}}},
        TokenCase{"--operation=flash --operation=erase", {{"--operation", "erase"}}},
        TokenCase{"--file=a=b.bin", {{"--file", "a=b.bin"}}},
        // Unicode white space ends a token like any other white space.
        TokenCase{"--file=a.bin\u3000 --operation=flash\u00a0\n",
                  {{"--file", "a.bin"}, {"--operation", "flash"}}},
        TokenCase{"-f=a.bin --x= plain", {{"-f", "a.bin"}, {"--x", ""}}}));

// An open quote or a backslash with nothing after it cannot be completed, so the tokenizer throws
// instead of returning partial options.
TEST(FlashLineOptionsFailure, UnclosedQuoteOrTrailingBackslashFails) {
    EXPECT_THROW(LineCfg::parse_to_dict("--file=\"a.bin --operation=flash\n"),
                 std::invalid_argument);
    EXPECT_THROW(LineCfg::parse_to_dict("--file='a.bin"), std::invalid_argument);
    EXPECT_THROW(LineCfg::parse_to_dict("--file=a.bin\\"), std::invalid_argument);
}

class LineValidation : public ::testing::Test {
  protected:
    void SetUp() override {
        // The progress total is shared state that parsing adds to, so each test starts from zero,
        // with a 1000-byte a.bin and a 40-byte fw.bin.
        reset_flash_progress();
        dir.make_file("a.bin", 1000);
        dir.make_file("fw.bin", 40);
    }
    std::string validate(const std::string& line) {
        LineCfg cfg(line);
        return cfg.validate();
    }
    ScratchWorkdir dir;
};

TEST_F(LineValidation, ResultsInCheckOrder) {
    // Messages follow check order: an operation must be present, then it must be a known one,
    // matched with case, then its offset, file name or erase size, then the file must exist. A
    // line naming a flash writer is checked only for that file, so a bogus operation beside it
    // passes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--file=a.bin --operation=flash --flash-offset=0x0\n", ""},
        {"# nothing here\n", "invalid_line"},
        {"--file=a.bin\n", "[ERROR] No file operation specified !!!"},
        {"--file=a.bin\t--operation=flash\n", "[ERROR] No file operation specified !!!"},
        {"--operation=flash --file=a.bin\n",
         "[ERROR] Operation selected was flash, but no offset provided !!!"},
        {"--operation=flashverify-emmc --flash-offset=0\n",
         "[ERROR] Operation selected was flashverify-emmc, but no filename provided !!!"},
        {"--operation=erase --flash-offset=0x0\n",
         "[ERROR] Operation selected was erase, but no erase size provided !!!"},
        {"--operation=flash --flash-offset=0 --file=missing.bin\n", "[ERROR] File not found !!!"},
        {"--operation=flash --flash-offset=0 --file=\"\"\n", "[ERROR] File not found !!!"},
        {"--operation=Flash --file=a.bin\n", "[ERROR] Invalid File Operation type !!!"},
        {"--operation=wipe\n", "[ERROR] Invalid File Operation type !!!"},
        {"--operation=flash-xip --file=a.bin\n", ""},
        {"--operation=flash-phy-tuning-data\n", ""},
        {"--flash-writer=fw.bin --operation=bogus\n", ""},
        {"--flash-writer=nope.bin\n", "[ERROR] Flashwriter file not found !!!"},
        // A path through a regular file, or a name past the length limit, names nothing.
        {"--operation=flash --flash-offset=0 --file=a.bin/inner.bin\n",
         "[ERROR] File not found !!!"},
        {"--operation=flash-xip --file=" + std::string(300, 'x') + ".bin\n",
         "[ERROR] File not found !!!"},
        {"--flash-writer=fw.bin/fw.bin\n", "[ERROR] Flashwriter file not found !!!"},
        {"--flash-writer=" + std::string(300, 'w') + "\n",
         "[ERROR] Flashwriter file not found !!!"},
    };
    for (const auto& [line, result] : cases) EXPECT_EQ(validate(line), result) << line;
}

TEST_F(LineValidation, OnlyTheOptionsAnOperationNeedsAreStored) {
    // flash-xip keeps only its file and drops the offset and erase size it was given; erase keeps
    // offset and size but no file, and the later of two operations is the one used.
    LineCfg xip("--operation=flash-xip --file=a.bin --flash-offset=0x80000 --erase-size=4\n");
    ASSERT_EQ(xip.validate(), "");
    EXPECT_EQ(xip.filename, "a.bin");
    EXPECT_FALSE(xip.offset.has_value());
    EXPECT_FALSE(xip.erase_size.has_value());

    LineCfg erase("--operation=flash --operation=erase --flash-offset=0x10 --erase-size=0x20");
    ASSERT_EQ(erase.validate(), "");
    EXPECT_EQ(erase.optype, "erase");
    EXPECT_EQ(erase.offset, "0x10");
    EXPECT_EQ(erase.erase_size, "0x20");
    EXPECT_FALSE(erase.filename.has_value());
}

TEST_F(LineValidation, AFolderOrUnreadableFileIsNotALineError) {
    std::filesystem::create_directory(dir.path() / "folder");
    // A directory is not a missing file: it throws runtime_error instead of giving a line message,
    // unlike the paths through a regular file above.
    EXPECT_THROW(validate("--operation=flash --flash-offset=0 --file=folder"), std::runtime_error);
}

TEST_F(LineValidation, CommandRecordAsksTheJobToStop) {
    // A record built with only the seventh argument set to "cmd" has no operation type; besides
    // the message it sets exit_now and ops_invalid and does not count as a flash-writer command.
    LineCfg cmd(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                "cmd");
    EXPECT_EQ(cmd.validate(), "[ERROR] No operation type mentioned !!!");
    EXPECT_TRUE(cmd.exit_now);
    EXPECT_TRUE(cmd.ops_invalid);
    EXPECT_FALSE(cmd.found_flashwriter_cmd);
}

class ConfigFile : public LineValidation {};

TEST_F(ConfigFile, ReportsEveryRejectedLineWithItsNumber) {
    const std::string path = dir.write_text("job.cfg",
                                            "--flash-writer=fw.bin\n"
                                            "\n"
                                            "--operation=flash --file=a.bin\n"
                                            "--operation=erase --flash-offset=0 --erase-size=16\r\n"
                                            "--flash-writer=fw.bin\n"
                                            "--operation=flash-phy-tuning-data");
    FileCfg cfg(path);
    EXPECT_EQ(cfg.parse(),
              "Parsing config file ... ERROR. 2 error(s).\n\n"
              "[ERROR] Parsing error found on line 3 of " +
                  path +
                  "\n[ERROR] Operation selected was flash, but no offset provided !!!\n"
                  "\n"
                  "[ERROR] Parsing error found on line 5 of " +
                  path + "\n[ERROR] Redefinition of flash writer !!!\n");
    EXPECT_EQ(cfg.lines,
              (std::vector<std::string>{"--flash-writer=fw.bin",
                                        "--operation=erase --flash-offset=0 --erase-size=16",
                                        "--operation=flash-phy-tuning-data"}));
    EXPECT_EQ(cfg.flash_writer_index, 0u);
}

TEST_F(ConfigFile, PathsThatNameNothingAreLineErrorsBesideTheOthers) {
    const std::string path =
        dir.write_text("job.cfg",
                       "--operation=flash --flash-offset=0 --file=a.bin/inner.bin\n"
                       "--operation=erase --flash-offset=0\n"
                       "--operation=flash --flash-offset=0 --file=" +
                           std::string(300, 'x') + "\n");
    FileCfg cfg(path);
    // All three faults are reported, the missing-path errors in the same form as the option error
    // between them.
    const std::string block = "[ERROR] Parsing error found on line ";
    EXPECT_EQ(cfg.parse(),
              "Parsing config file ... ERROR. 3 error(s).\n\n" + block + "1 of " + path +
                  "\n[ERROR] File not found !!!\n\n" + block + "2 of " + path +
                  "\n[ERROR] Operation selected was erase, but no erase size provided !!!\n\n" +
                  block + "3 of " + path + "\n[ERROR] File not found !!!\n");
}

struct UnreadableCase {
    std::string name;
    std::string content;  // written to job.cfg; empty for the cases that name another path
    std::string path;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) {
    *out << c.name;
}

class UnreadableConfig : public ConfigFile, public ::testing::WithParamInterface<UnreadableCase> {};

// The job must fail, not pass with no commands, when its configuration cannot be taken whole.
TEST_P(UnreadableConfig, EndsTheParseWithAnError) {
    std::filesystem::create_directory(dir.path() / "folder.cfg");
    std::string path = GetParam().path;
    // The bad bytes follow a valid first line, so a fault after reading has begun must still fail
    // the whole parse.
    if (path.empty()) path = dir.write_text("job.cfg", "# first line\n" + GetParam().content);
    FileCfg cfg(path);
    EXPECT_THROW(cfg.parse(), std::runtime_error);
    EXPECT_TRUE(cfg.cfgs.empty());
}

// Each byte case holds one sequence that strict UTF-8 decoding rejects, named by the kind of
// fault.
INSTANTIATE_TEST_SUITE_P(
    ConfigFile, UnreadableConfig,
    ::testing::Values(UnreadableCase{"Folder", "", "folder.cfg"},
                      UnreadableCase{"ReadFailsAfterOpening", "", "/proc/self/mem"},
                      UnreadableCase{"Latin1",
                                     "# Gr\xfc\xdf"
                                     "e\n",
                                     ""},
                      UnreadableCase{"LoneContinuationByte", "\x80\n", ""},
                      UnreadableCase{"CutShortAtTheEnd", "# \xe2\x82", ""},
                      UnreadableCase{"OverlongTwoBytes", "# \xc0\xaf\n", ""},
                      UnreadableCase{"OverlongThreeBytes", "# \xe0\x80\xaf\n", ""},
                      UnreadableCase{"OverlongFourBytes", "# \xf0\x80\x80\xaf\n", ""},
                      UnreadableCase{"Surrogate", "# \xed\xa0\x80\n", ""},
                      UnreadableCase{"AboveU10FFFF", "# \xf4\x90\x80\x80\n", ""},
                      UnreadableCase{"FiveByteLead", "# \xf8\x88\x80\x80\x80\n", ""}),
    [](const auto& c) { return c.param.name; });

TEST_F(ConfigFile, AnyWellFormedUtf8IsRead) {
    // Multi-byte sequences of two, three and four bytes, up to the highest code point, are
    // accepted, and the trailing comment stays in the stored line text.
    FileCfg cfg(dir.write_text("job.cfg",
                               "# Grüße ÄÖÜ \xef\xbf\xbf \xf0\x9f\x93\xa1 \xf4\x8f\xbf\xbf\n"
                               "--operation=flash-xip --file=a.bin # Ünïcödé\n"));
    EXPECT_EQ(cfg.parse(), "");
    EXPECT_EQ(cfg.lines, std::vector<std::string>{"--operation=flash-xip --file=a.bin # Ünïcödé"});
}

TEST_F(ConfigFile, EmptyFileHasNoCommands) {
    // Comment and blank lines alone give no commands and no flash-writer index.
    FileCfg cfg(dir.write_text("empty.cfg", "# only a comment\n\n"));
    EXPECT_EQ(cfg.parse(), "");
    EXPECT_TRUE(cfg.cfgs.empty());
    EXPECT_FALSE(cfg.flash_writer_index.has_value());
}

TEST_F(ConfigFile, JobTotalCountsWriterAndPayloadsOnly) {
    dir.make_file("writer.bin", 40000);
    dir.make_file("small.bin", 300000);
    dir.make_file("large.bin", 2097252);
    FileCfg cfg(dir.write_text("job.cfg",
                               "--operation=flash --flash-offset=0 --file=small.bin\n"
                               "--operation=erase --flash-offset=0 --erase-size=0x1000\n"
                               "--operation=flash-phy-tuning-data --file=small.bin\n"
                               "--operation=flashverify --flash-offset=0x80000 --file=large.bin\n"
                               "--flash-writer=writer.bin\n"));
    ASSERT_EQ(cfg.parse(), "");
    // The total is 40000 + 300000 + 2097252 = 2437252: the erase adds nothing, and the
    // flash-phy-tuning-data line's file is not counted even though it names small.bin. The writer
    // sits fifth, at index 4.
    EXPECT_EQ(flash_progress().TOTAL_SIZE, 2437252u);
    EXPECT_EQ(cfg.flash_writer_index, 4u);
}

TEST_F(ConfigFile, HyphenatedPathIsAFileNotAnOptionOfDu) {
    // A file named -s must be measured as a path, not taken as an option of du, so its 123 bytes
    // come back.
    dir.make_file("-s", 123);
    EXPECT_EQ(du_file_size("-s"), 123u);
}

TEST_F(ConfigFile, UnclosedQuoteEndsTheParse) {
    // A tokenizer failure is not collected as a line error: its invalid_argument leaves parse.
    FileCfg cfg(dir.write_text("job.cfg", "--operation=flash --file=\"a.bin\n"));
    EXPECT_THROW(cfg.parse(), std::invalid_argument);
}
