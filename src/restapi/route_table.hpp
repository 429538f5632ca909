#pragma once

#include "restapi/api_frame.hpp"

#include <httplib.h>

#include <vector>

// Every REST resource operation, one entry each.
std::vector<Route> api_routes();

// Registers every REST resource, before the server starts.
void build_api(httplib::Server& api);
