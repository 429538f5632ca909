/*
 * Lists every REST operation as a Route, which holds a path, an HTTP method, a static handler and,
 * where needed, a body kind or an after-answer hook. build_api registers these routes on an
 * httplib server through add_route. A path may appear once for each method, as
 * /visualizer/api/configuration does for GET and POST. Only the three upload routes ask for
 * multipart parsing, and only exit-visualizer sets after_answer, to
 * CloseVisualizer::end_program_after_answer; every other route keeps that field's default.
 */
#include "restapi/route_table.hpp"

#include "restapi/api_frame.hpp"
#include "restapi/core_control.hpp"
#include "restapi/file_uploads.hpp"
#include "restapi/flash_endpoints.hpp"
#include "restapi/host_control.hpp"
#include "restapi/host_ports.hpp"
#include "restapi/setup_device.hpp"
#include "restapi/ui_settings.hpp"
#include "restapi/version.hpp"

std::vector<Route> api_routes() {
    // The list is built anew on each call, and entries keep this order all the way to
    // registration; handlers are plain static functions, so nothing here holds state.
    return {
        {"/visualizer/api/version", HttpMethod::Get, Version::get},
        {"/visualizer/api/configuration", HttpMethod::Get, Configuration::get},
        {"/visualizer/api/configuration", HttpMethod::Post, Configuration::post},
        {"/visualizer/api/send-to-device", HttpMethod::Post, SendCommandToDevice::post},
        {"/visualizer/api/startBackendServerCore", HttpMethod::Post, StartBackendServerCore::post},
        {"/visualizer/api/reset", HttpMethod::Get, ResetDevice::get},
        {"/visualizer/api/stopBackendServerCore", HttpMethod::Get, StopBackendServerCore::get},
        {"/visualizer/api/vs-core/send-config", HttpMethod::Post, SendConfig::post},
        {"/visualizer/api/serial/comports", HttpMethod::Get, COMPorts::get},
        {"/visualizer/api/serial/ethernet", HttpMethod::Get, EthernetPorts::get},
        {"/visualizer/api/flash", HttpMethod::Post, StartFlash::post},
        {"/visualizer/api/flashStatus", HttpMethod::Get, FlashLoaderStatus::get},
        {"/visualizer/api/default-appimage", HttpMethod::Post, DefaultAppImage::post},
        {.path = "/visualizer/api/exit-visualizer",
         .method = HttpMethod::Get,
         .handler = CloseVisualizer::get,
         .after_answer = CloseVisualizer::end_program_after_answer},
        {"/visualizer/api/vs-core/setup-device", HttpMethod::Post, SetupDevice::post},
        // Uploads arrive as multipart forms, which the server parses into the request's parts.
        {"/visualizer/api/save-file", HttpMethod::Post, SaveFile::post, RequestBody::Multipart},
        {"/visualizer/api/image-file/save", HttpMethod::Post, SaveImageFile::post,
         RequestBody::Multipart},
        {"/visualizer/api/cfg-file/save", HttpMethod::Post, SaveCfgFile::post,
         RequestBody::Multipart},
    };
}

void build_api(httplib::Server& api) {
    // Each route is handed to add_route in the order api_routes gives it.
    for (const auto& route : api_routes()) add_route(api, route);
}
