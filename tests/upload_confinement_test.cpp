// Uploads over real HTTP against names and folders made to escape: whatever the form holds,
// nothing is written outside the upload's folder of the working directory.
#include "restapi/route_table.hpp"
#include "support/scratch_dir.hpp"
#include "support/served_host.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// How the working directory is prepared before the upload.
enum class Folders {
    // SetUp makes no tmp entry of its own.
    Plain,
    TmpLeadsOut,     // ./tmp is a link to a folder beside the working directory
    TmpLeadsInside,  // ./tmp is a link to another folder of the working directory
};

// One upload and its expected outcome; name also becomes the gtest case name, so each must be
// unique and made of letters, digits or underscores.
struct UploadCase {
    std::string name;
    std::string route;
    std::string filename;
    std::optional<std::string> dir;  // the "dir" field of save-file
    Folders folders;
    std::string saved;  // where it lands, relative to the working directory; "" when refused
    friend void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }
};

std::string case_name(const testing::TestParamInfo<UploadCase>& test) {
    return test.param.name;
}

// One character over NAME_MAX before the extension, so the name cannot be a single path component.
const std::string kLongName = std::string(NAME_MAX + 1, 'n') + ".cfg";
// Ten characters past PATH_MAX in a single name.
const std::string kLongerThanAPath = std::string(PATH_MAX + 10, 'p');
// Appends "d/" until the text is longer than PATH_MAX; with PATH_MAX 4096 the loop stops at 4098
// characters, 2049 levels.
std::string deep_folder() {
    std::string dir;
    while (dir.size() <= PATH_MAX) dir += "d/";
    return dir;
}

// The working directory is top/work; top holds nothing else but the folder a link leads to.
class UploadConfinement : public testing::TestWithParam<UploadCase> {
  protected:
    // top is declared before served, so the UI folder path is ready when served is built.
    UploadConfinement() : served(top / "ui") {}

    // The host starts before the working directory changes; the links use relative names and so
    // must be made after cwd is set to work.
    void SetUp() override {
        build_api(served.host.api());
        served.start();
        fs::create_directory(work);
        fs::create_directory(elsewhere);
        cwd.emplace(work);
        if (GetParam().folders == Folders::TmpLeadsOut)
            fs::create_directory_symlink(elsewhere, "tmp");
        if (GetParam().folders == Folders::TmpLeadsInside) {
            fs::create_directory("real-tmp");
            // The relative target resolves beside the link, keeping ./tmp inside work.
            fs::create_directory_symlink("real-tmp", "tmp");
        }
    }

    void TearDown() override { cwd.reset(); }

    httplib::Result upload(const UploadCase& c) {
        // The content names the case, so the saved file's text shows which upload wrote it.
        httplib::MultipartFormDataItems form = {{"file", "uploaded " + c.name, c.filename, ""}};
        // dir is sent only when the case sets it; only save-file cases set it.
        if (c.dir) form.push_back({"dir", *c.dir, "", ""});
        return served.client().Post("/visualizer/api/" + c.route, form);
    }

    // Every file or link under top that is not inside the working directory.
    std::vector<fs::path> written_outside() const {
        std::vector<fs::path> found;
        // Walks top without entering work or the UI folder; a directory symlink is listed, not
        // followed, and plain folders are not listed, so an empty elsewhere passes.
        for (auto it = fs::recursive_directory_iterator(top.path()); it != fs::end(it); ++it) {
            if (it->path() == work || it->path() == top / "ui") {
                it.disable_recursion_pending();
            } else if (!it->is_directory() || it->is_symlink()) {
                found.push_back(it->path());
            }
        }
        return found;
    }

    ScratchDir top;
    const fs::path work = top / "work";
    const fs::path elsewhere = top / "elsewhere";
    std::optional<WorkingDirectory> cwd;
    ServedHost served;
};

TEST_P(UploadConfinement, NothingLandsOutsideTheFolder) {
    const UploadCase& c = GetParam();
    auto result = upload(c);
    ASSERT_TRUE(result);
    const bool answered_in_json = c.route == "save-file";
    if (c.saved.empty()) {
        // save-file answers its failures; the two others end with the server's error text.
        if (answered_in_json) {
            ASSERT_EQ(result->status, 200);
            const Json answer = Json::parse(result->body);
            EXPECT_EQ(answer.at("saved_path"), "");
            EXPECT_NE(answer.at("error"), "");
        } else {
            EXPECT_EQ(result->status, 500) << result->body;
        }
    } else {
        ASSERT_EQ(result->status, 200);
        // The answer gives the absolute path under work, and the file there holds this case's
        // content.
        const fs::path expected = work / c.saved;
        EXPECT_EQ(Json::parse(result->body).at("saved_path"), expected.string());
        EXPECT_EQ(file_content(expected), "uploaded " + c.name);
    }
    // Checked whether the upload was saved or refused.
    EXPECT_EQ(written_outside(), std::vector<fs::path>{});
    // Absolute targets a name or folder could reach outside top.
    for (const char* escaped : {"/escaped.cfg", "/etc/escaped.cfg", "/tmp/escaped.cfg"})
        EXPECT_FALSE(fs::exists(escaped)) << escaped;
}

// From work this names top/elsewhere, the folder the checks watch.
const std::string kOutside = "../elsewhere";

// A name keeps only its last component after NUL bytes are dropped, with / and backslash both as
// separators, so ../../escaped.cfg saves as uploads/escaped.cfg and escaped.cfg\0.png as
// escaped.cfg.png; the cfg and image routes save under tmp; a folder that is absolute, climbs out
// even briefly or holds NUL is refused, as are over-long names or folders and . or ..; a backslash
// in a folder is an ordinary character; tmp linking outside work is refused, inside is used.
INSTANTIATE_TEST_SUITE_P(
    Uploads, UploadConfinement,
    testing::Values(
        UploadCase{"ParentReferenceName", "save-file", "../../escaped.cfg", "uploads",
                   Folders::Plain, "uploads/escaped.cfg"},
        UploadCase{"ParentReferenceNameIntoTmp",
                   "cfg-file/save",
                   "../../../escaped.cfg",
                   {},
                   Folders::Plain,
                   "tmp/escaped.cfg"},
        UploadCase{"AbsoluteName",
                   "image-file/save",
                   "/etc/escaped.cfg",
                   {},
                   Folders::Plain,
                   "tmp/escaped.cfg"},
        UploadCase{"AbsoluteFolder", "save-file", "escaped.cfg", "/tmp", Folders::Plain, ""},
        UploadCase{"ParentReferenceFolder", "save-file", "escaped.cfg", kOutside, Folders::Plain,
                   ""},
        UploadCase{"FolderLeavingAndComingBack", "save-file", "escaped.cfg",
                   "uploads/../../work/in", Folders::Plain, ""},
        UploadCase{"NulInName", "save-file", "escaped.cfg\0/../../x.png"s, "uploads",
                   Folders::Plain, "uploads/x.png"},
        UploadCase{"NulBeforeExtension",
                   "cfg-file/save",
                   "escaped.cfg\0.png"s,
                   {},
                   Folders::Plain,
                   "tmp/escaped.cfg.png"},
        UploadCase{"NulInFolder", "save-file", "escaped.cfg", "uploads\0/../../elsewhere"s,
                   Folders::Plain, ""},
        UploadCase{"NameLongerThanNameMax", "cfg-file/save", kLongName, {}, Folders::Plain, ""},
        UploadCase{"NameLongerThanPathMax", "save-file", kLongerThanAPath, "uploads",
                   Folders::Plain, ""},
        UploadCase{"FolderLongerThanPathMax", "save-file", "escaped.cfg", deep_folder(),
                   Folders::Plain, ""},
        UploadCase{"DotName", "save-file", ".", "uploads", Folders::Plain, ""},
        UploadCase{"DotDotName", "image-file/save", "..", {}, Folders::Plain, ""},
        UploadCase{"NameEndingInDotDot", "save-file", "uploads/..", "uploads", Folders::Plain, ""},
        UploadCase{"BackslashName",
                   "cfg-file/save",
                   "..\\..\\escaped.cfg",
                   {},
                   Folders::Plain,
                   "tmp/escaped.cfg"},
        UploadCase{"BackslashFolder", "save-file", "escaped.cfg", "..\\elsewhere", Folders::Plain,
                   "..\\elsewhere/escaped.cfg"},
        UploadCase{"TmpLinkedOutForAConfiguration",
                   "cfg-file/save",
                   "escaped.cfg",
                   {},
                   Folders::TmpLeadsOut,
                   ""},
        UploadCase{"TmpLinkedOutForAnImage",
                   "image-file/save",
                   "escaped.cfg",
                   {},
                   Folders::TmpLeadsOut,
                   ""},
        UploadCase{"TmpLinkedOutChosenAsFolder", "save-file", "escaped.cfg", "tmp",
                   Folders::TmpLeadsOut, ""},
        UploadCase{"TmpLinkedInside",
                   "cfg-file/save",
                   "job.cfg",
                   {},
                   Folders::TmpLeadsInside,
                   "tmp/job.cfg"}),
    case_name);

}  // namespace
