#pragma once

#include "platform/json.hpp"

#include <httplib.h>

// The UI's side of firmware flashing: run a whole flash job, poll its progress, find the
// default application image of a device.

class StartFlash {
  public:
    static Json post(const httplib::Request& request);
};

class FlashLoaderStatus {
  public:
    static Json get(const httplib::Request& request);
};

class DefaultAppImage {
  public:
    static Json post(const httplib::Request& request);
};
