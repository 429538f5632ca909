#pragma once

#include "platform/json.hpp"

#include <httplib.h>

// The one call with which the UI starts live streaming.
class SetupDevice {
  public:
    static Json post(const httplib::Request& request);
};
