/*
 * Packs a scratch tree behind a nine-byte program file, then reads the package back and extracts
 * it, checking that file contents, file modes and an empty folder survive. Reading a program that
 * carries no bundle yields nothing. A package cut short is refused when read. An entry whose path
 * leaves the tree is refused both by the writer and by the reader, which meets it in a hand-built
 * archive.
 */
#include "platform/resource_bundle.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

class ResourceBundle : public testing::Test {
  protected:
    ResourceBundle() {
        // The length 9 is given explicitly because the literal holds an embedded NUL, at which a
        // plain C string would stop.
        std::ofstream(scratch / "program", std::ios::binary) << std::string(
            "\x7f"
            "ELF\0fake",
            9);
        fs::create_directories(scratch / "tree" / "ui" / "assets");
        fs::create_directories(scratch / "tree" / "resetCode" / "kelvo");
        std::ofstream(scratch / "tree" / "ui" / "index.html") << "<html></html>";
        std::ofstream(scratch / "tree" / "ui" / "assets" / "app.js") << "server_port:6969";
        std::ofstream(scratch / "tree" / "resetCode" / "kelvo" / "reset") << "#!/bin/sh\n";
        // This mode is compared exactly after extraction.
        fs::permissions(scratch / "tree" / "resetCode" / "kelvo" / "reset",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    fs::path pack() {
        // "SOFile" is never created in the tree, yet the extraction test expects it to come back
        // as a directory.
        auto entries = collect_bundle_entries(scratch / "tree", {"ui", "SOFile", "resetCode"});
        write_package(scratch / "program", entries, scratch / "program.run");
        return scratch / "program.run";
    }

    ScratchDir scratch;
};

TEST_F(ResourceBundle, UnpacksWhatWasPackedWithModesAndEmptyFolders) {
    const auto package = pack();
    // The package starts with the program's own bytes and keeps the owner's execute permission.
    EXPECT_EQ(file_content(package).substr(0, 9), file_content(scratch / "program"));
    EXPECT_TRUE(fs::perms::owner_exec ==
                (fs::status(package).permissions() & fs::perms::owner_exec));

    auto entries = read_bundle(package);
    ASSERT_TRUE(entries);
    const auto out = scratch / "out";
    extract_bundle(*entries, out);
    EXPECT_EQ(file_content(out / "ui" / "index.html"), "<html></html>");
    EXPECT_EQ(file_content(out / "ui" / "assets" / "app.js"), "server_port:6969");
    EXPECT_TRUE(fs::is_directory(out / "SOFile"));
    EXPECT_EQ(fs::status(out / "resetCode" / "kelvo" / "reset").permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST_F(ResourceBundle, AProgramWithoutBundleCarriesNone) {
    EXPECT_FALSE(read_bundle(scratch / "program"));
}

TEST_F(ResourceBundle, DamagedOrEscapingArchivesAreRefused) {
    std::string bytes = file_content(pack());
    // Drops bytes 9 to 11, right after the program's nine bytes, so the archive that follows is
    // damaged.
    std::ofstream(scratch / "cut.run", std::ios::binary) << bytes.substr(0, 9) + bytes.substr(12);
    EXPECT_THROW(read_bundle(scratch / "cut.run"), std::runtime_error);

    BundleEntry escaping{"ui/../../escaped", false, 0644, "x"};
    EXPECT_THROW(write_package(scratch / "program", {escaping}, scratch / "bad.run"),
                 std::runtime_error);
    // The same entry written by hand, as a damaged or hostile package would hold it.
    std::string archive;
    // A hand-built entry: the name "../escaped!" follows a four-byte length of 11, and the content
    // "x" follows an eight-byte length of 1.
    archive += 'f';
    archive += std::string("\xa4\x01\0\0", 4);
    archive += std::string("\x0b\0\0\0", 4) + "../escaped!";
    archive += std::string("\x01\0\0\0\0\0\0\0", 8) + "x";
    std::string trailer;
    // The trailer holds two 64-bit little-endian values: 9, which is the program's size, and the
    // archive's length. The magic text follows it.
    for (std::uint64_t value : {std::uint64_t{9}, std::uint64_t{archive.size()}}) {
        for (int i = 0; i < 8; ++i) trailer += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    std::ofstream(scratch / "hostile.run", std::ios::binary)
        << file_content(scratch / "program") + archive + trailer + "VZBUNDL1";
    EXPECT_THROW(read_bundle(scratch / "hostile.run"), std::runtime_error);
}

}  // namespace
