#include "restapi/route_table.hpp"

#include "restapi/api_frame.hpp"
#include "restapi/version.hpp"

void build_api(httplib::Server& api) {
    // One line per resource operation.
    const Route routes[] = {
        {"/visualizer/api/version", HttpMethod::Get, Version::get},
    };
    for (const auto& route : routes) add_route(api, route);
}
