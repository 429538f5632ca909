// A stand-in backend for the page's checks, without a board: the resources that need none are
// the backend's own (settings, uploads, default image, serial ports, flash with its errors);
// those that drive the board answer here in the backend's shapes and words, and a set-up
// streams range profiles of a still and a moving target over the real push server. Prints its
// URL as the first line, then serves until it is ended. Run it in a folder of its own: the
// backend's resources write there.
#include "eth_parser/parse_configs.hpp"
#include "restapi/api_frame.hpp"
#include "restapi/file_uploads.hpp"
#include "restapi/flash_endpoints.hpp"
#include "restapi/host_ports.hpp"
#include "restapi/request_values.hpp"
#include "restapi/ui_settings.hpp"
#include "ui_stand_in.hpp"
#include "visualizer_core.hpp"

#include <atomic>
#include <cmath>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// The board's port and interface as the page is to choose them.
constexpr const char* BOARD_PORT = "/dev/ttySTANDIN0";
// The only interface that board_interfaces lists for the page.
constexpr const char* BOARD_INTERFACE = "eth-standin";
// The answer send-to-device gives to exactly "version\n"; any other command is echoed followed by
// Done.
constexpr const char* VERSION_REPLY =
    "version\r\nPlatform : KRD4410\r\nSDK Version : 06.01.00\r\nqdx_Demo\r\nDone\r\n";
// A set-up holds its request for seconds, as the backend's does.
constexpr auto SETUP_TIME = std::chrono::milliseconds(1500);
// Frame numbers leave this one out, so the page has a gap to count.
constexpr int SKIPPED_FRAME = 10;

// A reflector in a range profile: its distance and the peak level it reaches on the first channel
// before the per-channel drop.
struct Target {
    double range_m;
    double level_db;
};

// The still target stands at STILL_RANGE_M; the moving one bounces between two ranges.
constexpr double STILL_RANGE_M = 20.0;
constexpr double MOVING_NEAR_M = 40.0;
constexpr double MOVING_FAR_M = 90.0;
constexpr double MOVING_SPEED_M_S = 15.0;

// Folds the distance travelled into a back-and-forth path: after 4 s at 15 m/s it has gone 60 m,
// which exceeds the 50 m span, so it is 100 - 60 = 40 m past the near range, giving 80 m.
double moving_range(double seconds) {
    const double span = MOVING_FAR_M - MOVING_NEAR_M;
    const double travelled = std::fmod(seconds * MOVING_SPEED_M_S, 2 * span);
    return MOVING_NEAR_M + (travelled < span ? travelled : 2 * span - travelled);
}

// Four channels over a rippled noise floor, each target a peak one bin wide.
Json range_profile(std::int64_t frame_num, const ConfigParams& params, double seconds) {
    // The parsed configuration must hold rangeBins and rangeStep, or at() throws.
    const int bins = params.at("rangeBins");
    const double step = params.at("rangeStep");
    const Target targets[] = {{STILL_RANGE_M, 90.0}, {moving_range(seconds), 78.0}};
    Json frame = {{"frameNum", frame_num}};
    for (int rx = 1; rx <= 4; ++rx) {
        Json profile = Json::array();
        for (int bin = 0; bin < bins; ++bin) {
            // A 40 dB floor with a 3 dB sine ripple shifted per channel and per frame, so the
            // floor changes from frame to frame.
            double level =
                40.0 + 3.0 * std::sin(bin * 0.7 + rx + static_cast<double>(frame_num) * 0.3);
            for (const Target& t : targets) {
                // off is the distance from the target in bins: with a 0.5 m step the still target
                // sits at bin 40, giving 88 dB on channel 1 there and 90 - 2 - 12 = 76 dB at bin
                // 41; each channel lies 2 dB below the one before.
                const double off = (bin * step - t.range_m) / step;
                level = std::max(level, t.level_db - 2.0 * rx - 12.0 * off * off);
            }
            profile.push_back(level);
        }
        frame["RX" + std::to_string(rx)] = profile;
    }
    return Json::array({frame});
}

class StandInBoard {
  public:
    explicit StandInBoard(WebSocketServer& push) : push_(push) {}
    ~StandInBoard() { stop_stream(); }

    Json setup(const httplib::Request& request) {
        // The sleep comes before any check, so even a failing set-up takes SETUP_TIME.
        std::this_thread::sleep_for(SETUP_TIME);
        // Each field starts null and only the steps reached before a failure fill theirs, so a
        // failed configuration still answers with the versions.
        Json answer = {
            {"versions", nullptr}, {"config_parameters", nullptr}, {"error_msg", nullptr}};
        try {
            const Json body = read_json_body(request);
            const Json& cfg_params = body.at("cfg_params");
            connect(cfg_params);
            answer["versions"] = versions();
            const ConfigParams params = send_config(config_text(body));
            answer["config_parameters"] = params;
            start_stream(params);
        } catch (const std::exception& failure) {
            answer["error_msg"] = failure.what();
        }
        return answer;
    }

    // Catches nothing, as the backend's configuration resource does.
    Json send_configuration(const httplib::Request& request) {
        const Json body = read_json_body(request);
        const Json& cfg_params = body.at("cfg_params");
        cfg_params.at("dataLoggingEnabled");  // required, as by the backend
        // While the core runs the port is not checked again, so a configuration can be sent after
        // a set-up.
        if (!core_running_) connect(cfg_params);
        return Json{{"versions", versions()},
                    {"config_parameters", send_config(config_text(body))},
                    {"error_msg", nullptr}};
    }

    Json start_core(const httplib::Request& request) {
        try {
            connect(read_json_body(request).at("cfg_params"));
            return Json{{"response", ""}};
        } catch (const std::exception& failure) {
            return Json{{"response", failure.what()}};
        }
    }

    Json stop_core() {
        stop_stream();
        core_running_ = false;
        return Json{{"response", ""}};
    }

    Json send_command(const httplib::Request& request) {
        try {
            const Json body = read_json_body(request);
            const std::string command = body.at("cmd_to_device");
            body.at("synchonized_send");  // required, as by the backend
            if (!core_running_)
                throw std::runtime_error("Device Command Failed! Error on Server side");
            if (command == "version\n") return Json{{"response", VERSION_REPLY}};
            return Json{{"response", command + "\r\nDone\r\n"}};
        } catch (const std::exception& failure) {
            return Json{{"response", failure.what()}};
        }
    }

    Json reset() {
        stop_stream();
        return Json{{"response", "Device reset successful and ready for reconfig!!"}};
    }

    Json close() {
        stop_stream();
        return Json{{"error", "success"}};
    }

  private:
    void connect(const Json& cfg_params) {
        const std::string port = cfg_params.at("comPort");
        whole_number(cfg_params.at("baudRate"), "baudRate");
        // The flag is set from the comparison before throwing, so a connect to another port also
        // marks the core as not running.
        core_running_ = port == BOARD_PORT;
        if (!core_running_)
            throw std::runtime_error("Failed to connect serial port on " + port + ".");
    }

    static Json versions() {
        return Json::array({Json{{"label", "Platform"}, {"value", "KRD4410"}},
                            Json{{"label", "SDK Version"}, {"value", "06.01.00"}}});
    }

    static std::string config_text(const Json& body) {
        // Order of choice: a non-null cfg_bypass text, then a non-null cfg_File path read from
        // disk, then a configuration generated from profileConfiguration.
        if (body.contains("cfg_bypass") && !body["cfg_bypass"].is_null()) return body["cfg_bypass"];
        if (body.contains("cfg_File") && !body["cfg_File"].is_null()) {
            const std::string path = body["cfg_File"];
            std::ifstream file(path, std::ios::binary);
            if (!file)
                throw std::runtime_error("[Errno 2] No such file or directory: '" + path + "'");
            std::ostringstream text;
            text << file.rdbuf();
            return text.str();
        }
        return VisualizerCore::generate_config(body.at("cfg_params").at("profileConfiguration"));
    }

    ConfigParams send_config(const std::string& text) {
        // Parsing comes first, so when parseConfigs throws no configuration line reaches the push
        // server.
        const ConfigParams params = parseConfigs(text);
        push_.data_to_send().put(Json{{"config_output", "% Configuration Start\n"}});
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // Blank lines are skipped; every other line is pushed with two line feeds, between the
            // start and end markers.
            if (!line.empty()) push_.data_to_send().put(Json{{"config_output", line + "\n\n"}});
        }
        push_.data_to_send().put(Json{{"config_output", "% Configuration End\n"}});
        return params;
    }

    void start_stream(const ConfigParams& params) {
        // Ends any earlier stream first, so at most one thread pushes frames.
        stop_stream();
        const auto period = std::chrono::milliseconds(params.at("framePeriodicity").get<int>());
        streaming_ = true;
        stream_ = std::thread([this, params, period] {
            const auto started = std::chrono::steady_clock::now();
            auto next = started;
            // streaming_ is read once per frame, so stop_stream's false ends the loop after at
            // most one period's sleep.
            for (std::int64_t frame = 1; streaming_; ++frame) {
                // The skipped frame neither sleeps nor advances next, so with a 100 ms period
                // frame 9 goes out at 800 ms and frame 11 at 900 ms.
                if (frame == SKIPPED_FRAME) continue;
                // The time comes from the schedule, not the clock, so the moving target advances
                // evenly even when a sleep overruns.
                const std::chrono::duration<double> seconds = next - started;
                push_.data_to_send().put(range_profile(frame, params, seconds.count()));
                next += period;
                // Sleeping until an absolute time keeps the time spent building and pushing a
                // frame from adding drift.
                std::this_thread::sleep_until(next);
            }
        });
    }

    void stop_stream() {
        // The mutex keeps two handlers, or a handler and the destructor, from joining the same
        // thread at once.
        std::lock_guard lock(stream_mutex_);
        streaming_ = false;
        if (stream_.joinable()) stream_.join();
    }

    WebSocketServer& push_;
    // streaming_ is read by the stream thread while handlers clear it; core_running_ is set and
    // read from the handlers' threads.
    std::atomic<bool> core_running_ = false;
    std::atomic<bool> streaming_ = false;
    std::mutex stream_mutex_;
    std::thread stream_;
};

Json board_interfaces(const httplib::Request&) {
    return Json::array({BOARD_INTERFACE});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ui_fixture UI_FOLDER\n";
        return 2;
    }
    UiStandIn host(argv[1]);
    // The board pushes through the host's push server, so it is declared after host and destroyed
    // first, ending its stream thread while that server still exists.
    StandInBoard board(host.push());
    using R = const httplib::Request&;
    // Resources that need no board use the backend's own handlers, the rest reach the board
    // through lambdas, and the three upload routes take multipart bodies.
    const Route routes[] = {
        {"/visualizer/api/configuration", HttpMethod::Get, Configuration::get},
        {"/visualizer/api/configuration", HttpMethod::Post, Configuration::post},
        {"/visualizer/api/serial/comports", HttpMethod::Get, COMPorts::get},
        {"/visualizer/api/serial/ethernet", HttpMethod::Get, board_interfaces},
        {"/visualizer/api/vs-core/setup-device", HttpMethod::Post,
         [&](R r) { return board.setup(r); }},
        {"/visualizer/api/vs-core/send-config", HttpMethod::Post,
         [&](R r) { return board.send_configuration(r); }},
        {"/visualizer/api/startBackendServerCore", HttpMethod::Post,
         [&](R r) { return board.start_core(r); }},
        {"/visualizer/api/stopBackendServerCore", HttpMethod::Get,
         [&](R) { return board.stop_core(); }},
        {"/visualizer/api/send-to-device", HttpMethod::Post,
         [&](R r) { return board.send_command(r); }},
        {"/visualizer/api/reset", HttpMethod::Get, [&](R) { return board.reset(); }},
        {"/visualizer/api/exit-visualizer", HttpMethod::Get, [&](R) { return board.close(); }},
        {"/visualizer/api/flash", HttpMethod::Post, StartFlash::post},
        {"/visualizer/api/flashStatus", HttpMethod::Get, FlashLoaderStatus::get},
        {"/visualizer/api/default-appimage", HttpMethod::Post, DefaultAppImage::post},
        {"/visualizer/api/save-file", HttpMethod::Post, SaveFile::post, RequestBody::Multipart},
        {"/visualizer/api/image-file/save", HttpMethod::Post, SaveImageFile::post,
         RequestBody::Multipart},
        {"/visualizer/api/cfg-file/save", HttpMethod::Post, SaveCfgFile::post,
         RequestBody::Multipart},
    };
    for (const Route& route : routes) add_route(host.http(), route);
    host.serve();
    return 0;
}
