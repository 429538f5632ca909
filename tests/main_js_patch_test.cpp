/*
 * Tests with_server_port, which rewrites each server_port:<digits> in a script to a given port,
 * and update_main_js, which applies it to main.js inside a folder. The cases require that the
 * whole digit run is replaced whatever its old or new width, and that every occurrence changes.
 * Text with a space after the colon, or with no digits, stays untouched. Bytes that are not ASCII
 * around a match survive unchanged.
 */
#include "shell/main_js_patch.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <fstream>

namespace {

struct PatchCase {
    std::string script;
    int port;
    std::string patched;
    friend void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.script << " @" << c.port; }
};

class MainJsPatch : public testing::TestWithParam<PatchCase> {};

TEST_P(MainJsPatch, WritesThePortWhole) {
    const auto& c = GetParam();
    EXPECT_EQ(with_server_port(c.script, c.port), c.patched);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MainJsPatch,
    testing::Values(
        PatchCase{"a={server_port:6969};", 6970, "a={server_port:6970};"},
        PatchCase{"server_port:6969,x,server_port:6969", 7000,
                  "server_port:7000,x,server_port:7000"},
        PatchCase{"{server_port:12345}", 6969, "{server_port:6969}"},
        PatchCase{"{server_port:6969}", 80, "{server_port:80}"},
        PatchCase{"{server_port:80}", 65535, "{server_port:65535}"},
        PatchCase{"{server_port: 6969} {server_port:}", 7000, "{server_port: 6969} {server_port:}"},
        PatchCase{"no port here", 7000, "no port here"},
        PatchCase{"\xc3\xa9server_port:6969\xff", 6971, "\xc3\xa9server_port:6971\xff"}));

// Going from 12000 down to 6969 proves a longer number is replaced whole, with no leftover digit.
// The first call, on a folder without main.js, must not create the file.
TEST(MainJsFile, IsRewrittenInPlaceAndLeftAloneWhenMissing) {
    ScratchDir ui;
    update_main_js(ui.path(), 7000);
    EXPECT_FALSE(std::filesystem::exists(ui / "main.js"));
    std::ofstream(ui / "main.js") << "port={server_port:6969}";
    update_main_js(ui.path(), 7000);
    EXPECT_EQ(file_content(ui / "main.js"), "port={server_port:7000}");
    update_main_js(ui.path(), 12000);
    update_main_js(ui.path(), 6969);
    EXPECT_EQ(file_content(ui / "main.js"), "port={server_port:6969}");
}

}  // namespace
