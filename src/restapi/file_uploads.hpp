#pragma once

#include "platform/json.hpp"

#include <httplib.h>

// Files uploaded from the UI as multipart forms, each saved under its sanitised name inside a
// folder of the working directory, replacing a file of that name.

// Part "file" into the folder that the field "dir" names; every failure is answered in "error".
class SaveFile {
  public:
    static Json post(const httplib::Request& request);
};

// Part "file" into "tmp"; the saved path is one the configuration and flash resources accept.
class SaveImageFile {
  public:
    static Json post(const httplib::Request& request);
};

class SaveCfgFile {
  public:
    static Json post(const httplib::Request& request);
};
