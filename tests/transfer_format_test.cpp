/*
 * Tests the transfer format of the flashing tool: get_numword's number reading, the command files
 * that create_temp_file writes for each operation type into a scratch working directory, and the
 * messages parse_response_evm gives for response files. Expected bytes are written as
 * space-separated hex pairs, which hex_bytes produces and from_hex reads back.
 */
#include "uart_morvex/transfer_format.hpp"
#include "support/scratch_workdir.hpp"
#include "uart_morvex/flash_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Each byte becomes two upper-case hex digits and a space, and the last space is dropped; an empty
// input gives an empty string.
std::string hex_bytes(const std::string& bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", c);
        out += buffer;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// Reads two digits at every third position, so "5A 4B " gives two bytes; a single trailing
// character is ignored.
std::string from_hex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

LineCfg command(const char* optype, std::optional<std::string> file,
                std::optional<std::string> offset, std::optional<std::string> erase_size = {}) {
    return LineCfg(std::nullopt, std::move(file), optype, std::move(offset), std::move(erase_size));
}

}  // namespace

TEST(GetNumword, ReadsHexAndDecimalAndRejectsTheRest) {
    // 0x80000 = 8 × 16^4 = 524288, the same word as the decimal form; a leading zero does not mean
    // octal, so "010" is ten.
    EXPECT_EQ(get_numword("0x80000"), 524288u);
    EXPECT_EQ(get_numword("524288"), 524288u);
    EXPECT_EQ(get_numword("010"), 10u);
    EXPECT_EQ(get_numword("0xdeadBEEF"), 0xDEADBEEFu);
    EXPECT_EQ(get_numword("0"), 0u);
    // Only a lower-case 0x prefix is accepted; signs, spaces, suffixes and exponents are refused.
    for (const char* bad : {"0X80000", "0x", "", "64k", "-5", "0x-1", " 5", "1e3"})
        EXPECT_THROW(get_numword(bad), std::exception) << bad;
}

class CommandFile : public ::testing::Test {
  protected:
    ScratchWorkdir dir;
};

TEST_F(CommandFile, EraseIsTheHeaderAlone) {
    // The file is never created in the scratch directory, so erase does not read it; the command
    // file is named after the operation.
    const std::string name =
        create_temp_file(command("erase", "ignored.bin", "0x80000", "0x10000"));
    EXPECT_EQ(name, "erase_command");
    EXPECT_EQ(hex_bytes(file_content(dir.path() / "erase_command")),
              "5A 4B 56 46 FE 00 00 00 00 00 08 00 00 00 01 00 00 00 00 00 BE BA AD DE BE BA AD DE "
              "BE BA AD DE");
}

TEST_F(CommandFile, TuningDataIgnoresOffsetAndFile) {
    EXPECT_EQ(create_temp_file(command("flash-phy-tuning-data", "nothing.bin", "0x1234")),
              "flash-phy-tuning-data_command");
    EXPECT_EQ(hex_bytes(file_content(dir.path() / "flash-phy-tuning-data_command")),
              "5A 4B 56 46 F4 00 00 00 BE BA AD DE BE BA AD DE 00 00 00 00 BE BA AD DE BE BA AD DE "
              "BE BA AD DE");
}

TEST_F(CommandFile, FlashCarriesThePayloadBehindTheHeader) {
    // With a 300000-byte payload the written file is the 32-byte header plus that payload, 300032
    // bytes, named after the input file with .tmp added.
    const std::string payload = file_content(dir.make_file("app.bin", 300000));
    EXPECT_EQ(create_temp_file(command("flash", "app.bin", "0x0")), "app.bin.tmp");
    const std::string file = file_content(dir.path() / "app.bin.tmp");
    ASSERT_EQ(file.size(), 300032u);
    EXPECT_EQ(hex_bytes(file.substr(0, 32)),
              "5A 4B 56 46 F0 00 00 00 00 00 00 00 BE BA AD DE E0 93 04 00 BE BA AD DE BE BA AD DE "
              "BE BA AD DE");
    EXPECT_EQ(file.substr(32), payload);
}

TEST_F(CommandFile, XipTakesNoOffsetAndEmptyPayloadIsHeaderOnly) {
    dir.make_file("x.bin", 0);
    // With an empty x.bin the file holds only the 32-byte header, and the 0x80000 offset is left
    // out of it.
    create_temp_file(command("flash-xip", "x.bin", "0x80000"));
    EXPECT_EQ(hex_bytes(file_content(dir.path() / "x.bin.tmp")),
              "5A 4B 56 46 F2 00 00 00 BE BA AD DE BE BA AD DE 00 00 00 00 BE BA AD DE BE BA AD DE "
              "BE BA AD DE");
}

TEST_F(CommandFile, NumbersThatAreNotWordsFail) {
    dir.make_file("a.bin", 10);
    // 0x100000000 is 2^32, one past the largest 32-bit word; "12k" has a suffix; "-1" has a sign;
    // missing.bin cannot be read.
    EXPECT_THROW(create_temp_file(command("flash", "a.bin", "0x100000000")), std::exception);
    EXPECT_THROW(create_temp_file(command("flash", "a.bin", "12k")), std::exception);
    EXPECT_THROW(create_temp_file(command("erase", {}, "0x0", "-1")), std::exception);
    EXPECT_THROW(create_temp_file(command("flash", "missing.bin", "0x0")), std::exception);
}

struct ResponseCase {
    std::string bytes;
    std::string message;
};

// Lets gtest name a failing case by its hex bytes instead of dumping the struct.
void PrintTo(const ResponseCase& c, std::ostream* out) {
    *out << "[" << c.bytes << "]";
}

class ResponseDecoding : public ::testing::TestWithParam<ResponseCase> {
  protected:
    ScratchWorkdir dir;
};

TEST_P(ResponseDecoding, GivesTheOperatorMessage) {
    // The response file is built from the hex text, so each case states its bytes as they would
    // arrive.
    dir.write_text("resp.dat", from_hex(GetParam().bytes));
    EXPECT_EQ(parse_response_evm("resp.dat"), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, ResponseDecoding,
    ::testing::Values(
        ResponseCase{"5A 4B 56 52 00 00 00 00 11 22 33 44 55 66 77 88 99 ",
                     "[STATUS] SUCCESS !!!\n"},
        ResponseCase{"5A 4B 56 52 01 00 00 30 ", "[STATUS] ERROR: Flashing failed !!!\n"},
        ResponseCase{"5A 4B 56 52 01 00 00 50 ", "[STATUS] ERROR: Flash erase failed !!!\n"},
        ResponseCase{"5A 4B 56 52 01 00 00 00 ", "[ERROR] Invalid status code in response !!!"},
        // A short response: the status word is read from the bytes that are there.
        ResponseCase{"5A 4B 56 52 00 ", "[STATUS] SUCCESS !!!\n"},
        ResponseCase{"5A 4B 56 52 ", "[STATUS] SUCCESS !!!\n"},
        ResponseCase{"", "[ERROR] Incorrect magic number in Response Header !!!"},
        ResponseCase{"5A 4B 56 46 00 00 00 00 ",
                     "[ERROR] Incorrect magic number in Response Header !!!"}));

TEST(ResponseDecodingFailure, MissingFileIsAnError) {
    EXPECT_THROW(parse_response_evm("/nonexistent/resp.dat"), std::exception);
}
