#pragma once

#include "platform/json.hpp"

#include <httplib.h>

#include <string>
#include <string_view>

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

// The text with its first character upper-cased and every other one lower-cased (ASCII letters;
// other bytes pass unchanged), as the UI shows flash errors.
std::string capitalize_error(std::string_view text);
