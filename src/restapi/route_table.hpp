#pragma once

#include "restapi/api_frame.hpp"

#include <httplib.h>

#include <string_view>

// Every REST path begins with this.
inline constexpr std::string_view API_PREFIX = "/visualizer/api/";

bool is_api_path(std::string_view path);

// Registers one resource operation. The answer is its JSON with status 200; a BadRequest
// escaping it answers 400 and any other failure 500, logged with its text.
void add_route(httplib::Server& api, const Route& route);

// Registers every REST resource, before the server starts.
void build_api(httplib::Server& api);
