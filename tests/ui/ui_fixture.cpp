// Serves the UI folder with a version answer and a real push server that holds a configuration
// echo and a range profile, so the page can be checked in a browser without a board or the
// rest of the backend. Prints its URL as the first line, then serves until it is ended.
#include "const_parameters.hpp"
#include "websocket_server.hpp"

#include <httplib.h>

#include <cmath>
#include <iostream>
#include <thread>

namespace {

constexpr int FIXTURE_FRAME = 42;
constexpr int RANGE_BINS = 128;

// Four channels with a target peak at bin 30 over a falling noise floor.
Json range_profile() {
    Json frame = {{"frameNum", FIXTURE_FRAME}};
    for (int rx = 1; rx <= 4; ++rx) {
        Json profile = Json::array();
        for (int bin = 0; bin < RANGE_BINS; ++bin) {
            const double floor_db = 60.0 - 0.1 * bin + 2.0 * std::sin(bin * 0.7 + rx);
            const double peak_db = 35.0 * std::exp(-0.5 * std::pow((bin - 30) / 2.0, 2));
            profile.push_back(floor_db + peak_db - 3.0 * rx);
        }
        frame["RX" + std::to_string(rx)] = profile;
    }
    return Json::array({frame});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ui_fixture UI_FOLDER\n";
        return 2;
    }
    WebSocketServer push(constants::SERVER_IP, 0);
    push.data_to_send().put(Json{{"config_output", "% Configuration Start\n"}});
    push.data_to_send().put(Json{{"config_output", "sensorStop\nDone\n"}});
    push.data_to_send().put(range_profile());
    push.start();
    while (!push.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    httplib::Server http;
    if (!http.set_mount_point("/", argv[1])) {
        std::cerr << "no UI folder at " << argv[1] << "\n";
        return 1;
    }
    http.Get("/visualizer/api/version", [&](const httplib::Request&, httplib::Response& answer) {
        const Json version = {{"version", constants::APP_VERSION},
                              {"ws_host", constants::SERVER_IP},
                              {"ws_port", push.bound_port()},
                              {"error", ""}};
        answer.set_content(version.dump(), "application/json");
    });
    const int port = http.bind_to_any_port(constants::SERVER_IP);
    std::cout << "http://" << constants::SERVER_IP << ":" << port << std::endl;
    http.listen_after_bind();
    return 0;
}
