// The host and file resources: the probe's serial ports, the capture interfaces, uploads and the
// UI's stored settings, through real HTTP where the UI reaches them.
#include "platform/child_process.hpp"
#include "restapi/ethernet_interfaces.hpp"
#include "restapi/host_ports.hpp"
#include "restapi/probe_ports.hpp"
#include "restapi/route_table.hpp"
#include "support/scratch_workdir.hpp"
#include "support/served_host.hpp"
#include "support/small_disk.hpp"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// ---- The probe's serial ports -------------------------------------------------------------

SerialPortInfo probe(const std::string& device) {
    // Each port built here has the same description and hardware id. A port counts as a probe port
    // only when both match. The last case below shows that a port with another product id or a
    // shorter description is left out.
    return {device, "PRB310 (02.03.00.18) Embed with CMSIS-DAP", "USB VID:PID=7F21:A3C5 SER=L4100"};
}

// PrintTo prints only the case name, so gtest labels each parameter by its name instead of dumping
// the port vectors. `ports` is the input in system order and `listed` is the expected result.
struct ProbePortCase {
    const char* name;
    std::vector<SerialPortInfo> ports;
    std::vector<std::string> listed;
    friend void PrintTo(const ProbePortCase& c, std::ostream* os) { *os << c.name; }
};

class ProbePortFilter : public testing::TestWithParam<ProbePortCase> {};

// Probe ports are taken in pairs, and the second of each pair is kept. For ACM0..ACM3 that gives
// ACM1 and ACM3. For ACM0..ACM2 it gives only ACM1, because the third port has no partner. A
// single probe port gives nothing. Ports that are not probe ports, such as ttyS0, are skipped and
// do not break a pair.
TEST_P(ProbePortFilter, KeepsTheSecondPortOfEachProbe) {
    EXPECT_EQ(probe_port_names(GetParam().ports), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ProbePortFilter,
    testing::Values(
        ProbePortCase{"none", {{"/dev/ttyS0", "ttyS0", "n/a"}}, {}},
        ProbePortCase{"one probe port", {probe("/dev/ttyACM0")}, {}},
        ProbePortCase{
            "one probe",
            {{"/dev/ttyS0", "ttyS0", "n/a"}, probe("/dev/ttyACM0"), probe("/dev/ttyACM1")},
            {"/dev/ttyACM1"}},
        ProbePortCase{"three probe ports",
                      {probe("/dev/ttyACM0"), probe("/dev/ttyACM1"), probe("/dev/ttyACM2")},
                      {"/dev/ttyACM1"}},
        ProbePortCase{"two probes",
                      {probe("/dev/ttyACM0"), probe("/dev/ttyACM1"), probe("/dev/ttyACM2"),
                       probe("/dev/ttyACM3")},
                      {"/dev/ttyACM1", "/dev/ttyACM3"}},
        ProbePortCase{"another product id or description is no probe port",
                      {probe("/dev/ttyACM0"),
                       {"/dev/ttyACM1", "PRB310 (02.03.00.18)", "USB VID:PID=7F21:A3C6 SER=L4100"},
                       {"/dev/ttyUSB0", "CP2102 USB to UART", "USB VID:PID=7F21:A3C5"},
                       probe("/dev/ttyACM2")},
                      {"/dev/ttyACM2"}}));

TEST(COMPorts, ListsPortsByDeviceNumber) {
    // The endpoint answers with an array whatever ports this machine has, including none.
    EXPECT_TRUE(COMPorts::get({}).is_array());
    std::vector<SerialPortInfo> ports = {probe("/dev/ttyACM10"),
                                         probe("/dev/ttyACM2"),
                                         {"/dev/ttyS0", "ttyS0", "n/a"},
                                         probe("/dev/ttyACM11"),
                                         probe("/dev/ttyACM3")};
    // Ordering is by the number in the device name, giving ACM2, ACM3, ACM10, ACM11, so the pairs
    // are (2,3) and (10,11). A plain string sort would put ACM10 and ACM11 before ACM2, and the
    // result would come out as ACM11, ACM3.
    order_by_device_name(ports);
    // Two probes, whichever order the system found their ports in.
    EXPECT_EQ(probe_port_names(ports), std::vector<std::string>({"/dev/ttyACM3", "/dev/ttyACM11"}));
}

// ---- The capture interfaces -----------------------------------------------------------------

struct InterfaceListCase {
    // `list` is the text the capture tool prints for its interface listing. `names` is the
    // expected result.
    const char* name;
    std::string list;
    std::vector<std::string> names;
    friend void PrintTo(const InterfaceListCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureInterfaceList : public testing::TestWithParam<InterfaceListCase> {};

// The leading number and its first dot are stripped, and the name runs to the next space. The
// "any" pseudo-device, loopback and wlan0 are dropped, whatever their flags. The remaining names
// come back in reverse listing order. Both "\n" and "\r\n" line ends are accepted, and an empty
// list gives no names.
TEST_P(CaptureInterfaceList, GivesTheWiredInterfacesLastFirst) {
    EXPECT_EQ(ethernet_interface_names(GetParam().list), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CaptureInterfaceList,
    testing::Values(
        InterfaceListCase{"the capture tool's own example",
                          "1.eth0 [Up, Running]\n"
                          "2.any (Pseudo-device that captures on all interfaces) [Up, Running]\n"
                          "3.lo [Up, Running, Loopback]\n"
                          "4.enx001122334455 [Up, Running]\n",
                          {"enx001122334455", "eth0"}},
        InterfaceListCase{"a VLAN keeps its whole name",
                          "1.eth0.100 [Up, Running]\n2.eno1 [none]",
                          {"eno1", "eth0.100"}},
        InterfaceListCase{"nothing wired", "1.wlan0 [Up]\r\n2.lo [Loopback]\r\n", {}},
        InterfaceListCase{"an empty list", "", {}}));

TEST(CaptureInterfaceList, ALineWithoutNumberIsAFailure) {
    // Once the listing has a line without the "N." prefix, the parse throws; it does not skip the
    // line.
    EXPECT_THROW(ethernet_interface_names("1.eth0 [Up]\ntcpdump: no capture\n"), std::exception);
}

// Runs `body` in a child process with a network namespace of its own; its text comes back.
// Nothing when the machine allows no namespace.
std::optional<std::string> in_network_namespace(const std::function<std::string()>& body) {
    // The child writes its result into this pipe, and the parent reads it until end of file.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        // The child closes the read end it does not use.
        close(pipe_fds[0]);
        // Exit status 77 is the agreed signal for "no namespace". The parent turns it into nullopt
        // so the test can skip; it is not treated as a failure.
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        const std::string text = body();
        const bool written =
            write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // `_exit` ends the forked copy without running the parent's atexit handlers or flushing
        // its stdio buffers. A short write gives status 1, which the parent reports as a failure.
        _exit(written ? 0 : 1);
    }
    // The parent must close its copy of the write end. Otherwise `read` never sees end of file and
    // the loop below blocks after the child exits.
    close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(pipe_fds[0]);
    // The child is reaped only after the pipe is drained, so a child with more output than the
    // pipe holds does not stall on a full pipe.
    const int status = wait_process(pid);
    if (status == 77) return std::nullopt;
    if (status != 0) throw std::runtime_error("the namespace child failed");
    return text;
}

// The real capture tool, through sudo, on a namespace holding two pairs of virtual Ethernet
// interfaces.
TEST(EthernetPorts, ListsTheNamespacesWiredInterfaces) {
    const auto answer = in_network_namespace([] {
        // This creates two veth pairs: eth0/enx001122334455 and eno1/wlan0. Only eno1 is brought
        // up, so the expected list below includes interfaces that are down and leaves out wlan0.
        for (const auto& pair : {std::pair{"eth0", "enx001122334455"}, {"eno1", "wlan0"}}) {
            run_process(
                {"ip", "link", "add", pair.first, "type", "veth", "peer", "name", pair.second});
        }
        run_process({"ip", "link", "set", "eno1", "up"});
        SpawnOptions capture;
        capture.capture_output = true;
        // Only text crosses the pipe, so the raw listing and the endpoint's answer travel together
        // as one JSON document.
        return Json{{"listed", run_process({"tcpdump", "-D"}, capture).output},
                    {"answer", EthernetPorts::get({})}}
            .dump();
    });
    if (!answer) GTEST_SKIP() << "this machine allows no network namespace";
    const Json result = Json::parse(*answer);
    const std::string listed = result.at("listed");
    // The expected order is worked out from the real listing, because the numbers the tool gives
    // depend on the kernel. Searching for ".name " matches the whole name after its number, not a
    // name that merely contains it.
    std::vector<std::string> wired = {"eth0", "enx001122334455", "eno1"};
    // Last listed first.
    std::sort(wired.begin(), wired.end(), [&](const auto& a, const auto& b) {
        return listed.find("." + a + " ") > listed.find("." + b + " ");
    });
    // The raw listing is printed on failure to show how the order arose.
    EXPECT_EQ(result.at("answer"), Json(wired)) << listed;
}

TEST(EthernetPorts, AFailingCaptureToolGivesAnEmptyListAndItsReason) {
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    // With PATH pointing nowhere, sudo cannot be found and the command ends with status 127. PATH
    // is restored before any expectation is checked, so later tests in this process see the
    // original PATH.
    setenv("PATH", "/nonexistent", 1);
    testing::internal::CaptureStdout();
    const Json answer = EthernetPorts::get({});
    const std::string console = testing::internal::GetCapturedStdout();
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(answer, Json::array());
    EXPECT_EQ(console, "###### Ethernet Exception Occur:  sudo tcpdump -D ended with status 127\n");
}

// ---- Uploads and settings, over HTTP ----------------------------------------------------------

class FileEndpoints : public testing::Test {
  protected:
    // `served` is built from `dir.path()`, so `dir` must stay declared before `served`. Routes are
    // registered with `build_api` before the host starts serving.
    FileEndpoints() : served(dir.path() / "ui") {
        build_api(served.host.api());
        served.start();
    }

    // This sends a multipart form with a "file" part and, when `folder` is given, a "dir" part. It
    // returns the raw HTTP result.
    httplib::Result upload(const std::string& route, const std::string& name,
                           const std::string& content,
                           std::optional<std::string> folder = std::nullopt) {
        httplib::MultipartFormDataItems form = {{"file", content, name, "text/plain"}};
        if (folder) form.push_back({"dir", *folder, "", ""});
        return served.client().Post("/visualizer/api/" + route, form);
    }

    Json upload_answer(const std::string& route, const std::string& name,
                       const std::string& content,
                       std::optional<std::string> folder = std::nullopt) {
        auto result = upload(route, name, content, folder);
        // A transport failure (status 0) or any non-200 status becomes {"status": n}. A JSON
        // answer from the endpoint has no "status" key, so callers can use `value("status", 200)`
        // to tell the two apart.
        if (!result || result->status != 200) return Json{{"status", result ? result->status : 0}};
        return Json::parse(result->body);
    }

    // This is read fresh on each call. The tests create and check files by relative paths, which
    // resolve against this directory.
    fs::path cwd() const { return fs::current_path(); }

    ScratchWorkdir dir;
    ServedHost served;
};

struct FolderCase {
    std::string dir;
    // When the upload is accepted, `saved_in` is the folder expected to hold the file.
    std::string saved_in;  // relative to the working directory; "-" when refused
};

TEST_F(FileEndpoints, SaveFileKeepsUploadsInsideTheWorkingDirectory) {
    ScratchDir elsewhere;
    // This link inside the working directory points outside it. Uploads through the link, or
    // through a folder below it, must be refused even though the path reads as relative.
    fs::create_directory_symlink(elsewhere.path(), "leads-out");
    // "" saves in the working directory itself, and "a/../b" is accepted as b. An absolute path, a
    // leading "..", a path that climbs out after normalising, and the link are all refused.
    const std::vector<FolderCase> cases = {
        {"uploads", "uploads"}, {"", "."},
        {"a/../b", "b"},        {"/etc", "-"},
        {"../outside", "-"},    {"uploads/../../outside", "-"},
        {"leads-out", "-"},     {"leads-out/deeper", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("dir " + c.dir);
        // The process id makes the name unique, so the check that nothing reached /etc cannot be
        // fooled by another run's file.
        const std::string name = "h5-upload-" + std::to_string(getpid()) + ".cfg";
        const Json answer = upload_answer("save-file", name, "profileCfg 0\n", c.dir);
        if (c.saved_in == "-") {
            EXPECT_EQ(answer.at("saved_path"), "");
            EXPECT_THAT(answer.at("error").get<std::string>(),
                        HasSubstr("is not inside the working directory"));
            // A refusal must leave nothing behind: no file in /etc, no "outside" beside the
            // working directory, and nothing through the link.
            EXPECT_FALSE(fs::exists("/etc/" + name));
            EXPECT_FALSE(fs::exists(cwd().parent_path() / "outside"));
            EXPECT_TRUE(fs::is_empty(elsewhere.path()));
        } else {
            // `lexically_normal` turns cwd/./name into cwd/name, which is the form the endpoint
            // reports.
            const fs::path expected = (cwd() / c.saved_in / name).lexically_normal();
            EXPECT_EQ(answer, Json({{"saved_path", expected.string()}, {"error", ""}}));
            EXPECT_EQ(file_content(expected), "profileCfg 0\n");
        }
    }
}

struct NameCase {
    std::string sent;
    std::string saved;  // empty when nothing of the name is left
};

TEST_F(FileEndpoints, UploadsAreSavedUnderAPlainName) {
    // Only the last path component is kept, and backslashes split components as well as slashes.
    // Surrounding spaces are trimmed. "..", "a/.." and "" leave no name.
    const std::vector<NameCase> cases = {
        {"../../escaped.cfg", "escaped.cfg"},
        {"sub/dir/app.bin", "app.bin"},
        {"C:\\Users\\me\\job.cfg", "job.cfg"},
        {"/etc/cron.d/job", "job"},
        {" spaced name.cfg ", "spaced name.cfg"},
        {"..", ""},
        {"a/..", ""},
        {"", ""},
    };
    // save-file is given "uploads" as its folder. The other two routes take no folder and always
    // save in tmp under the working directory.
    for (const std::string route : {"save-file", "image-file/save", "cfg-file/save"}) {
        const bool chosen_folder = route == "save-file";
        const std::string folder = chosen_folder ? "uploads" : "tmp";
        for (const auto& c : cases) {
            SCOPED_TRACE(route + " '" + c.sent + "'");
            const Json answer = upload_answer(route, c.sent, "bytes of " + c.sent,
                                              chosen_folder ? std::optional(folder) : std::nullopt);
            if (c.saved.empty()) {
                // SaveFile answers the failure; the other two end with the server's error.
                EXPECT_EQ(answer.value("status", 200), chosen_folder ? 200 : 500) << answer;
                if (chosen_folder) {
                    EXPECT_EQ(answer.at("saved_path"), "");
                }
                continue;
            }
            const fs::path expected = cwd() / folder / c.saved;
            EXPECT_EQ(answer.at("saved_path"), expected.string());
            EXPECT_EQ(file_content(expected), "bytes of " + c.sent);
        }
    }
    // Even the "../../escaped.cfg" upload landed only inside its folder: not beside the working
    // directory and not in the working directory itself.
    EXPECT_FALSE(fs::exists(cwd().parent_path() / "escaped.cfg"));
    EXPECT_FALSE(fs::exists("escaped.cfg"));
}

TEST_F(FileEndpoints, AnUploadReplacesALinkOfItsNameRatherThanWritingThroughIt) {
    ScratchDir elsewhere;
    const std::string victim = elsewhere.write_text("victim", "keep me");
    fs::create_directory("tmp");
    // A link named like the upload points to a file outside. The save must replace the link
    // itself, so the victim keeps its content and tmp/job.cfg becomes a regular file.
    fs::create_symlink(victim, "tmp/job.cfg");
    const Json answer = upload_answer("cfg-file/save", "job.cfg", "sensorStart\n");
    EXPECT_EQ(answer.at("saved_path"), (cwd() / "tmp/job.cfg").string());
    EXPECT_EQ(file_content(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink("tmp/job.cfg"));
    EXPECT_EQ(file_content("tmp/job.cfg"), "sensorStart\n");
}

TEST_F(FileEndpoints, AnUploadWithoutItsFilePart) {
    httplib::MultipartFormDataItems only_dir = {{"dir", "uploads", "", ""}};
    for (const auto& route : {"image-file/save", "cfg-file/save"}) {
        auto result = served.client().Post(std::string("/visualizer/api/") + route, only_dir);
        ASSERT_TRUE(result);
        // Without a "file" part, the two fixed-folder routes reject the request with 400.
        EXPECT_EQ(result->status, 400) << route;
    }
    auto result = served.client().Post("/visualizer/api/save-file", only_dir);
    ASSERT_TRUE(result);
    const Json answer = Json::parse(result->body);
    // save-file still answers with JSON, and its error names the missing file part.
    EXPECT_EQ(answer.at("saved_path"), "");
    EXPECT_THAT(answer.at("error").get<std::string>(), HasSubstr("file"));
    // Without "dir" as well.
    EXPECT_EQ(upload_answer("save-file", "a.cfg", "x").at("saved_path"), "");
}

TEST_F(FileEndpoints, SettingsAreStoredAsTheUiSentThem) {
    auto client = served.client();
    auto first = client.Get("/visualizer/api/configuration");
    ASSERT_TRUE(first);
    // Before anything is stored the body is the JSON literal null, and the GET has already created
    // the temp folder.
    EXPECT_EQ(first->body, "null");
    EXPECT_TRUE(fs::is_directory("temp"));

    const std::string sent = R"({"b": {"port": "/dev/ttyACM1", "list": [1, 2.5]}, "a": "café ✓"})";
    auto stored = client.Post("/visualizer/api/configuration", sent, "text/plain");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body, R"({"status_ok":true})");
    EXPECT_EQ(file_content("temp/configuration.json"),
              "{\n"
              "    \"b\": {\n"
              "        \"port\": \"/dev/ttyACM1\",\n"
              "        \"list\": [\n"
              "            1,\n"
              "            2.5\n"
              "        ]\n"
              "    },\n"
              "    \"a\": \"caf\\u00e9 \\u2713\"\n"
              "}");
    auto again = client.Get("/visualizer/api/configuration");
    ASSERT_TRUE(again);
    // Both sides are parsed before comparing, so only the content has to match, not the spacing or
    // the escapes.
    EXPECT_EQ(Json::parse(again->body).dump(), Json::parse(sent).dump());

    // A body that is not JSON is rejected with 400, and a stored file that does not parse makes
    // the GET fail with 500.
    EXPECT_EQ(client.Post("/visualizer/api/configuration", "{not json", "text/plain")->status, 400);
    std::ofstream("temp/configuration.json") << "{broken";
    EXPECT_EQ(client.Get("/visualizer/api/configuration")->status, 500);
}

// The disk fills up under a write: the request fails with the system's reason, the file of that
// name keeps its last good content, no half-written file is left beside it, and once there is
// room again the same request succeeds.
struct FullDiskCase {
    std::string route;
    // The folder is given to SmallDisk and mounted as a small disk for each case.
    std::string folder;  // where the file lands, mounted as a small disk
    std::string file;
};

TEST_F(FileEndpoints, AFullDiskKeepsTheLastGoodFileAndSaysWhy) {
    const std::vector<FullDiskCase> cases = {
        {"configuration", "temp", "configuration.json"},
        {"save-file", "uploads", "job.cfg"},
        {"image-file/save", "tmp", "job.cfg"},
        {"cfg-file/save", "tmp", "job.cfg"},
    };
    // The 64 KiB write cannot fit once the 256 KiB disk has been filled.
    const std::string large(64 * 1024, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        SmallDisk disk(c.folder, 256 * 1024);
        const auto write = [&](const std::string& content) {
            // The configuration route takes a JSON body, wrapped here as {"text": content}. The
            // others take a multipart upload, and only save-file gets a folder.
            if (c.route == "configuration") {
                return served.client().Post("/visualizer/api/configuration",
                                            Json{{"text", content}}.dump(), "text/plain");
            }
            return upload(c.route, c.file, content,
                          c.route == "save-file" ? std::optional(c.folder) : std::nullopt);
        };
        auto good = write("good");
        ASSERT_TRUE(good);
        ASSERT_EQ(good->status, 200) << good->body;
        // This is the file's content after the good write, to compare with after the refused one.
        const std::string kept = file_content(fs::path(c.folder) / c.file);

        disk.fill();
        auto refused = write(large);
        ASSERT_TRUE(refused);
        // The body carries the system's error text for the full disk.
        EXPECT_THAT(refused->body, HasSubstr("No space left on device"));
        EXPECT_EQ(file_content(fs::path(c.folder) / c.file), kept);
        std::vector<std::string> left;
        // Listing the folder shows whether the refused write left a temporary file beside the real
        // one.
        for (const auto& entry : fs::directory_iterator(c.folder))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        // ".filler" sorts before the file name because '.' is lower than any letter.
        EXPECT_EQ(left, (std::vector<std::string>{".filler", c.file}));
        if (c.route == "configuration") {
            // The stored settings still read back as the last good value.
            EXPECT_EQ(Json::parse(served.client().Get("/visualizer/api/configuration")->body),
                      Json({{"text", "good"}}));
        }

        disk.free_again();
        auto stored = write(large);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, 200);
        // HasSubstr is used because for the configuration route the file holds the content inside
        // indented JSON, not on its own.
        EXPECT_THAT(file_content(fs::path(c.folder) / c.file), HasSubstr(large));
    }
}

}  // namespace
