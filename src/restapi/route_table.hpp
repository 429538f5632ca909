#pragma once

#include <httplib.h>

// Registers every REST resource, before the server starts.
void build_api(httplib::Server& api);
