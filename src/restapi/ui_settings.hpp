#pragma once

#include "platform/json.hpp"

#include <httplib.h>

// The UI's own settings, kept for it in temp/configuration.json of the working directory and
// never read by the backend. They are stored with four-space indentation, keys in the order
// received, every character beyond ASCII as a \u escape and no line feed at the end.
class Configuration {
  public:
    static Json get(const httplib::Request& request);
    static Json post(const httplib::Request& request);
};
