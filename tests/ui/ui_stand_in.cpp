/*
 * Starts the push server on port 0, mounts the UI folder at the site root and adds a version
 * resource. bind() then picks a free HTTP port, and serve() prints the page URL and blocks
 * serving.
 */
#include "ui_stand_in.hpp"

#include "const_parameters.hpp"
#include "restapi/api_frame.hpp"

#include <iostream>
#include <stdexcept>
#include <thread>

UiStandIn::UiStandIn(const std::filesystem::path& ui_folder) : push_(constants::SERVER_IP, 0) {
    push_.start();
    while (!push_.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!http_.set_mount_point("/", ui_folder.string()))
        throw std::runtime_error("no UI folder at " + ui_folder.string());
    add_route(http_, {"/visualizer/api/version", HttpMethod::Get, [this](const httplib::Request&) {
                          return Json{{"version", constants::APP_VERSION},
                                      {"ws_host", constants::SERVER_IP},
                                      {"ws_port", push_.bound_port()},
                                      {"error", ""}};
                      }});
}

std::string UiStandIn::bind() {
    const int port = http_.bind_to_any_port(constants::SERVER_IP);
    return "http://" + std::string(constants::SERVER_IP) + ":" + std::to_string(port);
}

void UiStandIn::serve() {
    std::cout << bind() << std::endl;
    listen();
}
