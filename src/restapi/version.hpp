#pragma once

#include "platform/json.hpp"

#include <httplib.h>

// The UI's first call: the program's version and where the push channel listens.
class Version {
  public:
    static Json get(const httplib::Request& request);
};
