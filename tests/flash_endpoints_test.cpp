// The flash resources through real HTTP on an ephemeral port, flashing the virtual bootloader.
#include "restapi/flash_endpoints.hpp"
#include "restapi/route_table.hpp"
#include "support/eventually.hpp"
#include "support/scratch_workdir.hpp"
#include "support/virtual_bootloader.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// ApiServer serves the routes from build_api on a loopback port chosen by the system, running the
// listen loop on its own thread for the life of each fixture. The constructor returns only once
// is_running reports true, so a test's first request cannot come before the loop has started.
class ApiServer {
  public:
    ApiServer() {
        build_api(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        eventually([this] { return server_.is_running(); });
    }
    // stop makes listen_after_bind return, which lets join finish; joining before stopping would
    // block forever.
    ~ApiServer() {
        server_.stop();
        thread_.join();
    }
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port_);
        // The 120 s read timeout is needed because a flash request answers only when the whole job
        // has ended, which can take many seconds on a paced board.
        client.set_read_timeout(120, 0);
        return client;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// The body goes as JSON text with a text/plain content type. A non-200 answer becomes {"status":
// code}, so tests compare failures and successes as one Json value. No answer at all, such as a
// refused connection, throws.
Json post(const ApiServer& api, const std::string& path, const Json& body) {
    auto answer = api.client().Post(path, body.dump(), "text/plain");
    if (!answer) throw std::runtime_error("no answer");
    if (answer->status != 200) return Json{{"status", answer->status}};
    return Json::parse(answer->body);
}

// The answer is dereferenced without a check, so this is only called while the server is up.
int progress(const ApiServer& api) {
    auto answer = api.client().Get("/visualizer/api/flashStatus");
    return Json::parse(answer->body).at("progress_status").get<int>();
}

}  // namespace

// dir is declared before api, so the scratch directory exists before the server starts and is
// removed only after it stops, because members are destroyed in reverse order.
class FlashEndpoints : public ::testing::Test {
  protected:
    ScratchWorkdir dir;
    ApiServer api;
};

TEST_F(FlashEndpoints, FlashingTheVirtualBoardShowsProgressUpTo100) {
    EXPECT_EQ(progress(api), 0);  // no flash request yet
    // A paced board at 2 Mbaud makes the job last long enough to watch.
    VirtualBootloader board(dir.path(), "board",
                            {"--flash-image", (dir.path() / "flash.img").string(), "--pace",
                             "--baud", "2000000", "--ask-interval-ms", "20"});
    // A 600000-byte image is large enough for the paced board to show intermediate progress.
    const std::string image = file_content(dir.make_file("app.bin", 600000));
    const std::string config = dir.write_text(
        "job.cfg", "--operation=flashverify --file=app.bin --flash-offset=0x10000\n");

    // The poller samples progress every 50 ms on another thread while the post below blocks until
    // the job ends. done is set only after the answer, so the samples cover the whole job.
    std::atomic<bool> done{false};
    auto poller = std::async(std::launch::async, [&] {
        std::vector<int> seen;
        while (!done) {
            seen.push_back(progress(api));
            std::this_thread::sleep_for(50ms);
        }
        return seen;
    });
    const Json answer = post(api, "/visualizer/api/flash",
                             {{"comPort", board.link()}, {"imageFileFullPath", config}});
    done = true;
    const std::vector<int> seen = poller.get();

    EXPECT_EQ(answer, Json({{"flash_pass", true}, {"error_msg", ""}})) << board.log();
    EXPECT_EQ(progress(api), 100);
    // Sorted samples mean progress never went backwards; the any_of check needs at least one
    // sample taken mid-transfer.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; }));
    // The comparison runs to the end of flash.img, so nothing was written past the payload at
    // offset 0x10000.
    EXPECT_EQ(file_content(dir.path() / "flash.img").substr(0x10000), image);

    // A new job starts at 0 even when it fails before sending anything.
    post(api, "/visualizer/api/flash", {{"comPort", board.link()}, {"imageFileFullPath", "x.cfg"}});
    // x.cfg does not exist, so this job fails at once, yet progress must still drop from 100 back
    // to 0.
    EXPECT_EQ(progress(api), 0);
}

// The expected texts are lower-cased forms of the loader's own messages, including the non-ASCII
// letters of the port name, while "Default.cfg" keeps its case.
TEST_F(FlashEndpoints, ErrorsReachTheUiCaseChanged) {
    dir.make_file("a.bin", 100);
    const std::string config =
        dir.write_text("job.cfg", "--operation=flash --file=a.bin --flash-offset=0\n");
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"comPort", "/dev/ttyACM0-Missing"}, {"imageFileFullPath", config}},
         "Unable to open /dev/ttyacm0-missing port"},
        {{{"comPort", "/dev/ttyACM0"}, {"imageFileFullPath", "Default.cfg"}},
         "Default.cfg file not found"},
        {{{"comPort", "/dev/ttyACM0"}, {"imageFileFullPath", nullptr}},
         "Command line cfg verification failed."},
        {{{"comPort", "/dev/ttyÄÖ_ÜSB"}, {"imageFileFullPath", config}},
         "Unable to open /dev/ttyäö_üsb port"},
        {{{"comPort", "/dev/ttyACM0"}, {"imageFileFullPath", "Folder.CFG"}},
         "Could not read folder.cfg: is a directory"},
    };
    // A directory named Folder.CFG makes the config path exist without being a readable file.
    std::filesystem::create_directory(dir.path() / "Folder.CFG");
    for (const auto& [body, error] : cases) {
        EXPECT_EQ(post(api, "/visualizer/api/flash", body),
                  Json({{"flash_pass", false}, {"error_msg", error}}));
    }
    // With imageFileFullPath absent, only the flag and the lower-cased key name inside the message
    // are checked.
    const Json missing_key = post(api, "/visualizer/api/flash", {{"comPort", "/dev/ttyACM0"}});
    EXPECT_EQ(missing_key.at("flash_pass"), false);
    EXPECT_NE(missing_key.at("error_msg").get<std::string>().find("imagefilefullpath"),
              std::string::npos);
    // A body that is not JSON gets HTTP 400 instead of a flash_pass answer.
    EXPECT_EQ(api.client().Post("/visualizer/api/flash", "not json", "text/plain")->status, 400);
}

// The system ends a name at a NUL: cut there, the path would name another file, here a job
// that the request never named.
TEST_F(FlashEndpoints, APathHoldingANulNamesNoOtherFile) {
    dir.make_file("a.bin", 100);
    const std::string config =
        dir.write_text("job.cfg", "--operation=flash --file=a.bin --flash-offset=0\n");
    using namespace std::string_literals;
    // The NUL sits after a suffix, at the end and at the front. The port is a missing one, so if
    // the path were cut at the NUL, the first two would name job.cfg and the answer would be the
    // port error instead.
    for (const std::string& path : {config + "\0.ignored"s, config + "\0"s, "\0"s + config}) {
        const Json answer =
            post(api, "/visualizer/api/flash",
                 {{"comPort", "/dev/ttyACM0-Missing"}, {"imageFileFullPath", path}});
        EXPECT_EQ(answer, Json({{"flash_pass", false},
                                {"error_msg", "The file name holds a nul character"}}));
    }
}

// The working directory is dir/a/b, so the lookup two folders up reaches dir, where
// orv/demo/krd4410/qdx holds the images. The device is named in upper case while its folder is
// lower case.
TEST_F(FlashEndpoints, DefaultAppImageLooksTwoFoldersUp) {
    const auto work = dir.path() / "a" / "b";
    const auto images = dir.path() / "orv" / "demo" / "krd4410" / "qdx";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(images);
    std::ofstream(images / "radar_qdx_demo.appimage") << "x";
    std::ofstream(images / "notes.txt") << "x";
    // WorkingDirectory sets the process working directory to work for the rest of the test.
    WorkingDirectory inside(work);

    // Only the .appimage file is returned; notes.txt in the same folder is passed over.
    EXPECT_EQ(post(api, "/visualizer/api/default-appimage", {{"device_selected", "KRD4410"}}),
              Json({{"default_appimage", (images / "radar_qdx_demo.appimage").string()}}));
    // An unknown profile and profiles holding ".." all give an empty path, including one that
    // would lead back into qdx.
    for (const char* profile : {"other", "../qdx/../qdx", ".."})
        EXPECT_EQ(post(api, "/visualizer/api/default-appimage",
                       {{"device_selected", "KRD4410"}, {"profile", profile}}),
                  Json({{"default_appimage", ""}}));
    // An unknown device and a profile that is not a string both end as HTTP 500.
    EXPECT_EQ(post(api, "/visualizer/api/default-appimage", {{"device_selected", "KRD9999"}}),
              Json({{"status", 500}}));
    EXPECT_EQ(post(api, "/visualizer/api/default-appimage",
                   {{"device_selected", "KRD4410"}, {"profile", 5}}),
              Json({{"status", 500}}));
}

// The board is pulled off (or the bootloader dies) in the middle of a transfer: the job ends
// with an error instead of waiting, the server goes on answering, and the next job on a board
// that is there flashes the whole image.
TEST_F(FlashEndpoints, ABootloaderThatVanishesMidTransferFailsTheJobAndTheNextOneWorks) {
    // The board is paced at 2 Mbaud, so the 600000-byte transfer lasts long enough to pull it off
    // midway.
    std::optional<VirtualBootloader> vanishing;
    vanishing.emplace(dir.path(), "vanishing",
                      std::vector<std::string>{"--flash-image", (dir.path() / "lost.img").string(),
                                               "--pace", "--baud", "2000000"});
    const std::string image = file_content(dir.make_file("app.bin", 600000));
    const std::string config =
        dir.write_text("job.cfg", "--operation=flash --file=app.bin --flash-offset=0x0\n");

    auto job = std::async(std::launch::async, [&] {
        return post(api, "/visualizer/api/flash",
                    {{"comPort", vanishing->link()}, {"imageFileFullPath", config}});
    });
    // Waiting until progress passes 10 percent makes the unplug fall inside the transfer rather
    // than before it.
    ASSERT_TRUE(eventually([&] { return progress(api) > 10; }, 20s));
    const auto unplugged = std::chrono::steady_clock::now();
    vanishing->unplug();
    // The 30 s wait keeps the test from hanging if the job never notices; the next check demands
    // the failure within 15 s of the unplug.
    ASSERT_EQ(job.wait_for(30s), std::future_status::ready) << "the job waits for a gone board";
    const Json answer = job.get();
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged, 15s);
    EXPECT_EQ(answer.at("flash_pass"), false) << answer;
    EXPECT_NE(answer.at("error_msg").get<std::string>().find("xmodem send failed"),
              std::string::npos)
        << answer;
    EXPECT_LT(progress(api), 100);

    // An unpaced board with the same config must take the whole image, showing the failed job left
    // the server usable.
    VirtualBootloader board(dir.path(), "board",
                            {"--flash-image", (dir.path() / "flash.img").string()});
    EXPECT_EQ(post(api, "/visualizer/api/flash",
                   {{"comPort", board.link()}, {"imageFileFullPath", config}}),
              Json({{"flash_pass", true}, {"error_msg", ""}}));
    EXPECT_EQ(file_content(dir.path() / "flash.img").substr(0, image.size()), image);
}
