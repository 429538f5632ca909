#include "restapi/route_table.hpp"

#include "restapi/api_frame.hpp"
#include "restapi/core_control.hpp"
#include "restapi/flash_endpoints.hpp"
#include "restapi/setup_device.hpp"
#include "restapi/version.hpp"

void build_api(httplib::Server& api) {
    // One line per resource operation.
    const Route routes[] = {
        {"/visualizer/api/version", HttpMethod::Get, Version::get},
        {"/visualizer/api/send-to-device", HttpMethod::Post, SendCommandToDevice::post},
        {"/visualizer/api/startBackendServerCore", HttpMethod::Post, StartBackendServerCore::post},
        {"/visualizer/api/stopBackendServerCore", HttpMethod::Get, StopBackendServerCore::get},
        {"/visualizer/api/vs-core/send-config", HttpMethod::Post, SendConfig::post},
        {"/visualizer/api/flash", HttpMethod::Post, StartFlash::post},
        {"/visualizer/api/flashStatus", HttpMethod::Get, FlashLoaderStatus::get},
        {"/visualizer/api/default-appimage", HttpMethod::Post, DefaultAppImage::post},
        {"/visualizer/api/vs-core/setup-device", HttpMethod::Post, SetupDevice::post},
    };
    for (const auto& route : routes) add_route(api, route);
}
