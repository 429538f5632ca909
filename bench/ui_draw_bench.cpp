// The page under a fast stream: a recorded stream of four antennas × 1,024 range bins (the
// virtual board's packets through our own parser and decompression) is fed at 100 frames a
// second to the product's push server, and the page in headless Chromium measures how long
// each frame takes to draw and how far its drawing trails the frames' arrival.
// Usage: ui_draw_bench [seconds]   (10 by default)
#include "eth_parser/parse_configs.hpp"
#include "restapi/api_frame.hpp"
#include "support/capture_stream.hpp"
#include "support/parsed_capture.hpp"
#include "ui/ui_stand_in.hpp"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 2,048 samples a chirp give 1,024 range bins; one chirp a frame keeps the recording small.
const std::string BENCH_CONFIG =
    "channelCfg 15 15 0 0 0\n"
    "profileCfg 0 77 7 7 57 0 0 8.883 0 2048 30000 0 0 36\n"
    "frameCfg 0 0 1 0 256 10 1 0\n"
    "compressionCfg -1 1 0 0.5 8\n"
    "procChainCfg 1 0 530 0 1\n";
constexpr int RECORDED_FRAMES = 200;
constexpr int FEED_FPS = 100;

std::vector<Json> record_stream(const fs::path& folder, const ConfigParams& params) {
    StreamOptions options;
    options.targets = {{20.0, 4000.0}, {100.0, 1500.0}};
    write_capture(folder, params, options, RECORDED_FRAMES);
    return parse_capture(capture_files(folder / "output.pcap"), params).profiles;
}

struct FeedFigures {
    std::atomic<int> fed = 0;
    std::atomic<std::size_t> most_queued = 0;
    std::atomic<double> seconds = 0;
};

// Puts the recording on the push queue at FEED_FPS, frames numbered on from 1.
void feed(WebSocketServer& push, const std::vector<Json>& recording, int frames, FeedFigures& out) {
    const auto started = Clock::now();
    auto next = started;
    for (int n = 0; n < frames; ++n) {
        Json message = recording[static_cast<std::size_t>(n) % recording.size()];
        message.at(0)["frameNum"] = n + 1;
        push.data_to_send().put(std::move(message));
        out.fed = n + 1;
        out.most_queued = std::max(out.most_queued.load(), push.data_to_send().size());
        next += std::chrono::microseconds(1'000'000 / FEED_FPS);
        std::this_thread::sleep_until(next);
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 10;
    const fs::path scratch =
        fs::temp_directory_path() / ("ui_draw_bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);

    const ConfigParams params = parseConfigs(BENCH_CONFIG);
    const std::vector<Json> recording = record_stream(scratch, params);
    fs::remove_all(scratch);
    if (recording.empty() || recording[0].at(0).at("RX1").size() != 1024) {
        std::cerr << "ui_draw_bench: the recording holds no frames of 1,024 bins\n";
        return 1;
    }
    std::cout << "recorded " << recording.size() << " frames of 4 x 1024 bins; feeding "
              << seconds * FEED_FPS << " frames at " << FEED_FPS << " frames/s" << std::endl;

    UiStandIn host(fs::path(BENCH_BINARY_DIR) / "ui");
    using R = const httplib::Request&;
    // The page finds the analysed configuration among its settings, as after a set-up.
    add_route(host.http(), {"/visualizer/api/configuration", HttpMethod::Get, [&](R) {
                                return Json{{"lastConfigParameters", params}};
                            }});
    add_route(host.http(), {"/visualizer/api/configuration", HttpMethod::Post, [](R) {
                                return Json{{"status_ok", true}};
                            }});
    FeedFigures figures;
    std::thread feeder;
    host.http().Post("/bench/feed", [&](R, httplib::Response& answer) {
        feeder = std::thread(feed, std::ref(host.push()), std::cref(recording), seconds * FEED_FPS,
                             std::ref(figures));
        answer.set_content("{}", "application/json");
    });
    const std::string url = host.bind();
    std::thread server([&] { host.listen(); });

    const std::string page_check = std::string(TEST_SOURCE_DIR) + "/tests/ui/draw_bench.mjs";
    const std::string command =
        "node '" + page_check + "' '" + url + "' " + std::to_string(seconds);
    const int status = std::system(command.c_str());

    if (feeder.joinable()) feeder.join();
    host.stop();
    server.join();
    std::cout << "fed " << figures.fed << " frames in " << figures.seconds
              << " s; most frames waiting in the push queue: " << figures.most_queued << std::endl;
    return status == 0 ? 0 : 1;
}
